#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The lister against `wc -l`, in one run, warm cache, on two shapes of log and
# on pathological inputs.
#
# For a log of each shape (long sessions of about 630 bytes, short ones of
# about 270; 1 GiB each by default) the runs are interleaved over several
# rounds: `wc -l`, tekvar-sessions with its default threads, tekvar-sessions
# on one thread, and the window's way (the index, then the row pass over it:
# tekvar-index-load). Each is printed as the median time, its ratio to
# `wc -l`, sessions per second and the highest peak memory of its runs, then
# its median processor time (user and system) and that time's ratio to
# `wc -l`'s: on a shared machine a run's wall time swings with its neighbours
# more than its processor time does. The lister's rows must equal those of
# the window's way (and of the one-thread run) on each log before any time is
# printed.
#
# Then the lister's queries against its plain listing (bench/run-query-bench.sh,
# on logs of the same size: long sessions, the same from a few hundred
# addresses, short sessions; its logs go where these do and are removed).
#
# Last the pathological inputs, each timed against `wc -l` on the same file:
# a hole of zero bytes (4 GiB, sparse) before 25 sessions, one record of
# 1 GiB without a line end, and 500 MiB of record marks.
#
#   bash bench/run-lister-bench.sh [LOG_SIZE_BYTES]
#
# Environment: TEKVAR_BUILD_DIR (default build), BENCH_ROUNDS (default 5),
# BENCH_TMP (where the big files go, default $TMPDIR or /tmp; they are removed
# at the end), BENCH_HOLE, BENCH_RECORD, BENCH_MARKS (the pathological sizes
# in bytes), BENCH_LIMIT (seconds after which a run on them is stopped,
# default 900).
set -euo pipefail
# shellcheck source=build-targets.sh
source "$(dirname "$0")/build-targets.sh"
size=${1:-1073741824}
rounds=${BENCH_ROUNDS:-5}
hole_size=${BENCH_HOLE:-4294967296}
record_size=${BENCH_RECORD:-1073741824}
marks_size=${BENCH_MARKS:-524288000}
limit=${BENCH_LIMIT:-900}

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
bench_build tekvar-sessions tekvar-loggen tekvar-index-load
lister=$build/tools/tekvar-sessions
indexload=$build/bench/lister/tekvar-index-load
loggen=$build/bench/generator/tekvar-loggen

tmp=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/tekvar-lister-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# One session, the baseline of the memory figures.
one=$tmp/one.log
printf '^ 22 Dec 2026 10:00:00 Session started\r\n  22 Dec 2026 10:05:00 Session aborted\r\n' >"$one"

# One thread: the lister's own option when it has one, else pinned to one
# processor (the lister runs a worker a processor it may use, up to 16).
if "$lister" --threads 1 "$one" >/dev/null 2>&1; then
  one_thread=("$lister" --threads 1)
  one_thread_how="--threads 1"
else
  one_thread=(taskset -c 0 "$lister")
  one_thread_how="taskset -c 0 (no --threads option)"
fi

# Runs "$@" with its output to /dev/null; prints "NANOSECONDS PEAK_KIB
# USER_SECONDS SYSTEM_SECONDS" (the processor times to the millisecond, as
# the shell's `time` has them; GNU time's are in hundredths).
timed() {
  local t0 t1 TIMEFORMAT='%3U %3S'
  t0=$(date +%s%N)
  { time /usr/bin/time -f %M -o "$tmp/peak" "$@" >/dev/null 2>"$tmp/err" || true; } 2>"$tmp/cpu"
  t1=$(date +%s%N)
  echo "$((t1 - t0)) $(tail -1 "$tmp/peak") $(tail -1 "$tmp/cpu")"
}

# Of a file of timed's lines: "SECONDS PEAK_KIB PROCESSOR_SECONDS", the
# median time, the largest peak and the median processor time (user and
# system together).
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
summary() {
  local t m c
  t=$(cut -d' ' -f1 "$1" | median)
  m=$(cut -d' ' -f2 "$1" | sort -n | tail -1)
  c=$(awk '{printf "%.3f\n", $3 + $4}' "$1" | median)
  awk -v t="$t" -v m="$m" -v c="$c" 'BEGIN {printf "%.4f %d %.3f\n", t / 1e9, m, c}'
}

shapes="long short"
declare -A log sessions
for shape in $shapes; do
  log[$shape]=$tmp/$shape.log
  echo "generating ${log[$shape]} ($size bytes, --shape $shape, seed 1)"
  "$loggen" --seed 1 --size "$size" --shape "$shape" "${log[$shape]}"
  sessions[$shape]=$("$lister" "${log[$shape]}" | wc -l)
  # The ways must agree before their times mean anything.
  for way in indexload one_thread; do
    if [ $way = indexload ]; then run=("$indexload"); else run=("${one_thread[@]}"); fi
    if ! cmp -s <("$lister" "${log[$shape]}") <("${run[@]}" "${log[$shape]}"); then
      echo "the lister and ${run[*]} differ on the $shape log" >&2
      exit 1
    fi
  done
  echo "  rows equal: tekvar-sessions = tekvar-index-load = one thread (cmp), ${sessions[$shape]} sessions"
done

base_lister=$(timed "$lister" "$one" | cut -d' ' -f2)
base_index=$(timed "$indexload" "$one" | cut -d' ' -f2)

# Interleaved rounds: each way once on each shape, then again.
for shape in $shapes; do cat "${log[$shape]}" >/dev/null; done
for _ in $(seq "$rounds"); do
  for shape in $shapes; do
    f=${log[$shape]}
    timed wc -l "$f" >>"$tmp/$shape.wc"
    timed "$lister" "$f" >>"$tmp/$shape.lister"
    timed "${one_thread[@]}" "$f" >>"$tmp/$shape.one"
    timed "$indexload" "$f" >>"$tmp/$shape.index"
  done
done

echo
n=$(nproc)
echo "default threads: $((n < 16 ? n : 16)) (one a processor this process may use, at most 16); one thread: $one_thread_how"
echo "median of $rounds interleaved warm rounds; memory: the highest peak resident of the runs"
echo "one-session log: lister $((base_lister)) KiB, index then load $((base_index)) KiB peak"
for shape in $shapes; do
  f=${log[$shape]}
  read -r wc_s wc_kib wc_cpu < <(summary "$tmp/$shape.wc")
  echo
  echo "$shape sessions: $(stat -c %s "$f") bytes, ${sessions[$shape]} sessions," \
       "$(( $(stat -c %s "$f") / ${sessions[$shape]} )) bytes a session"
  printf '  %-28s %8.3f s  %66s %6.3f s\n' "wc -l" "$wc_s" "processor" "$wc_cpu"
  for way in lister one index; do
    case $way in
      lister) name="tekvar-sessions" ;;
      one) name="tekvar-sessions, one thread" ;;
      index) name="index, then load" ;;
    esac
    read -r s kib cpu < <(summary "$tmp/$shape.$way")
    awk -v name="$name" -v s="$s" -v w="$wc_s" -v n="${sessions[$shape]}" -v kib="$kib" -v c="$cpu" -v wc="$wc_cpu" 'BEGIN {
      printf "  %-28s %8.3f s  %5.2f x wc -l  %11.0f sessions/s  %7.1f MiB peak  processor %6.3f s  %5.2f x wc -l\n",
             name, s, s / w, n / s, kib / 1024, c, c / wc }'
  done
done
for shape in $shapes; do rm -f "${log[$shape]}"; done

# The queries: a filter with a format, totals by address and by day, the
# rows as CSV and JSON, each against the plain listing of its log.
echo
echo "queries (bench/run-query-bench.sh, $rounds rounds)"
mkdir "$tmp/query"
TEKVAR_BUILD_DIR=$build BENCH_DIR=$tmp/query BENCH_RUNS=$rounds bash "$top/bench/run-query-bench.sh" "$size"
rm -rf "$tmp/query"

# The pathological inputs, one at a time (each is removed before the next).
# Every mark of the last one is a record whose time cannot be read: it takes
# minutes, and runs once; any run of more than 30 s is not repeated.
echo
echo "pathological inputs (tekvar-sessions, default threads, its rows counted through a pipe to wc -l; the median of the runs shown)"
pathological() {
  local name=$1 f=$2 expected=$3 runs=$4 rows done=0
  cat "$f" >/dev/null
  rm -f "$tmp/p.wc" "$tmp/p.lister"
  for _ in $(seq "$runs"); do
    timed wc -l "$f" >>"$tmp/p.wc"
    # The rows are counted as they come (through a pipe to wc -l).
    timed sh -c 'timeout "$0" "$1" "$2" | wc -l >"$3"' "$limit" "$lister" "$f" "$tmp/p.rows" >>"$tmp/p.lister"
    done=$((done + 1))
    # A run of more than half a minute is not repeated.
    [ "$(tail -1 "$tmp/p.lister" | cut -d' ' -f1)" -lt 30000000000 ] || break
  done
  runs=$done
  if [ "$(sort -n "$tmp/p.lister" | head -1 | cut -d' ' -f1)" -ge $((limit * 1000000000)) ]; then
    echo "  $name: tekvar-sessions did not finish within $limit s"
    rm -f "$f"
    return
  fi
  rows=$(cat "$tmp/p.rows")
  read -r wc_s _ < <(summary "$tmp/p.wc")
  read -r s kib _ < <(summary "$tmp/p.lister")
  awk -v name="$name" -v s="$s" -v w="$wc_s" -v kib="$kib" -v rows="$rows" -v want="$expected" -v runs="$runs" 'BEGIN {
    printf "  %-34s wc -l %7.3f s  lister %7.3f s  %6.2f x wc -l  %7.1f MiB peak  %d rows (expected %d), %d runs\n",
           name, w, s, s / w, kib / 1024, rows, want, runs }'
  rm -f "$f"
}

f=$tmp/hole.log
truncate -s "$hole_size" "$f"
for i in $(seq 25); do
  printf '^ 22 Dec 2026 10:%02d:00 Session started\r\n  22 Dec 2026 10:%02d:00    Address : 10.0.0.%d\r\n  22 Dec 2026 10:%02d:30 Session completed successfully\r\n' \
    "$i" "$i" "$i" "$i"
done >>"$f"
pathological "hole of $((hole_size >> 20)) MiB, 25 sessions" "$f" 25 3

f=$tmp/record.log
{ printf '^ 22 Dec 2026 12:00:00 '; head -c "$((record_size - 23))" /dev/zero | tr '\0' x; } >"$f"
pathological "one record of $((record_size >> 20)) MiB, no line end" "$f" 1 3

f=$tmp/marks.log
head -c "$marks_size" /dev/zero | tr '\0' '^' >"$f"
pathological "$((marks_size >> 20)) MiB of record marks" "$f" "$marks_size" 1
