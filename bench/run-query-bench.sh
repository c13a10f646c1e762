#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the lister's queries against its plain listing on 1 GiB logs, in one
# run, warm cache, runs interleaved: `--address 10.1 --format csv` (a filter
# and a format), `--totals address` (nearly a key a session on the
# generator's logs), `--totals day`, and the rows as CSV and as JSON Lines,
# each as a ratio to the plain listing of the same log (goal for the filter
# and the totals: at most 1.2), with wc -l beside them and the highest peak
# resident memory of each way's runs. Four logs: the generator's long
# sessions (nearly every address its own), the same sessions from a few
# hundred addresses (few keys, and a filter that keeps more), the
# generator's short sessions (more sessions and keys a byte), and the same
# short sessions handed their addresses from one pool of 65,536 (10.20.0.0/16,
# the last two numbers of each address kept: tens of thousands of keys, as a
# server's address pool gives).
#
# Before any time is printed, each query's output must be the same on one
# thread as on the default threads.
#
#   bash bench/run-query-bench.sh [LOG_SIZE_BYTES]
#
# Environment: TEKVAR_BUILD_DIR (default build), BENCH_DIR (default /tmp,
# where the logs are kept and reused), BENCH_RUNS (default 5), BENCH_THREADS
# (passed as --threads when set; the default threads otherwise),
# BENCH_BASELINE (another tekvar-sessions, say one built from main: its plain
# listing and `--totals address` are timed in the same rounds, interleaved
# with this build's, after their totals are checked to be the same bytes).
set -euo pipefail
# shellcheck source=build-targets.sh
source "$(dirname "$0")/build-targets.sh"
size=${1:-1073741824}
dir=${BENCH_DIR:-/tmp}
runs=${BENCH_RUNS:-5}
threads=()
[ -n "${BENCH_THREADS:-}" ] && threads=(--threads "$BENCH_THREADS")

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
bench_build tekvar-sessions tekvar-loggen
lister=$build/tools/tekvar-sessions
loggen=$build/bench/generator/tekvar-loggen
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tekvar-query-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

logs=()
own=$dir/tekvar-bench-$size.log
if [ ! -f "$own" ] || [ "$(stat -c %s "$own")" -lt "$size" ]; then
  echo "generating $own ($size bytes, seed 1)"
  "$loggen" --seed 1 --size "$size" "$own"
fi
logs+=("$own")
few=$dir/tekvar-bench-$size-few-addresses.log
if [ ! -f "$few" ]; then
  echo "writing $few (the same sessions, addresses A.B.0.1)"
  sed -E 's/(Address : [0-9]+\.[0-9]+)\.[0-9]+\.[0-9]+/\1.0.1/' "$own" >"$few"
fi
logs+=("$few")
short=$dir/tekvar-bench-$size-short.log
if [ ! -f "$short" ]; then
  echo "generating $short ($size bytes, --shape short, seed 1)"
  "$loggen" --seed 1 --shape short --size "$size" "$short"
fi
logs+=("$short")
pool=$dir/tekvar-bench-$size-short-pool.log
if [ ! -f "$pool" ]; then
  echo "writing $pool (the same short sessions, addresses 10.20.C.D)"
  sed -E 's/(Address : )[0-9]+\.[0-9]+\.([0-9]+)\.([0-9]+)/\110.20.\2.\3/' "$short" >"$pool"
fi
logs+=("$pool")

# The ways, each a name and the options it gives the lister.
names=("plain listing" "--address 10.1 --format csv" "--totals address" "--totals day" "--format csv"
       "--format json")
options=("" "--address 10.1 --format csv" "--totals address" "--totals day" "--format csv" "--format json")

# Runs "$@" with its output to /dev/null; prints "NANOSECONDS PEAK_KIB".
timed() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f %M -o "$scratch/peak" "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo "$((t1 - t0)) $(tail -1 "$scratch/peak")"
}

# The median of the first column and the largest of the second, of a file of
# "NANOSECONDS PEAK_KIB" lines: "SECONDS PEAK_KIB".
summary() {
  sort -n "$1" | awk '{t[NR] = $1; if ($2 > m) m = $2} END {printf "%.4f %d\n", t[int((NR + 1) / 2)] / 1e9, m}'
}

# The baseline's plain listing and totals of "$1", when there is a baseline.
baseline_runs() {
  [ -n "${BENCH_BASELINE:-}" ] || return 0
  timed "$BENCH_BASELINE" "${threads[@]}" "$1" >>"$scratch/base.plain"
  timed "$BENCH_BASELINE" "${threads[@]}" --totals address "$1" >>"$scratch/base.totals"
}

for log in "${logs[@]}"; do
  cat "$log" >/dev/null  # warm the page cache
  sessions=$("$lister" "${threads[@]}" "$log" | wc -l)
  kept=$(($("$lister" "${threads[@]}" --address 10.1 --format csv "$log" | wc -l) - 1))
  addresses=$("$lister" "${threads[@]}" --totals address "$log" | wc -l)
  days=$("$lister" "${threads[@]}" --totals day "$log" | wc -l)
  for w in "${!options[@]}"; do
    read -ra opts <<<"${options[$w]}"
    if ! cmp -s <("$lister" "${threads[@]}" "${opts[@]}" "$log") <("$lister" --threads 1 "${opts[@]}" "$log"); then
      echo "${names[$w]} differs on one thread and on the default threads on $log" >&2
      exit 1
    fi
  done
  if [ -n "${BENCH_BASELINE:-}" ] &&
     ! cmp -s <("$BENCH_BASELINE" "${threads[@]}" --totals address "$log") \
              <("$lister" "${threads[@]}" --totals address "$log"); then
    echo "--totals address differs from $BENCH_BASELINE's on $log" >&2
    exit 1
  fi
  rm -f "$scratch"/way.* "$scratch"/base.*
  for round in $(seq "$runs"); do
    timed wc -l "$log" >>"$scratch/wc"
    # The baseline's runs go before this build's in every other round: a
    # run can be slower or faster for what ran just before it.
    [ $((round % 2)) = 0 ] && baseline_runs "$log"
    for w in "${!options[@]}"; do
      read -ra opts <<<"${options[$w]}"
      timed "$lister" "${threads[@]}" "${opts[@]}" "$log" >>"$scratch/way.$w"
    done
    [ $((round % 2)) = 1 ] && baseline_runs "$log"
  done
  read -r wc_s _ < <(summary "$scratch/wc")
  rm -f "$scratch/wc"
  read -r plain_s _ < <(summary "$scratch/way.0")
  echo
  echo "$log: $(stat -c %s "$log") bytes, $sessions sessions, $addresses addresses, $days day texts;" \
       "median of $runs warm runs, interleaved; threads: ${BENCH_THREADS:-default ($(( $(nproc) < 16 ? $(nproc) : 16 )))}"
  awk -v w="$wc_s" -v p="$plain_s" 'BEGIN { printf "  %-30s %8.3f s  %5.2f x plain\n", "wc -l", w, w / p }'
  for w in "${!options[@]}"; do
    read -r s kib < <(summary "$scratch/way.$w")
    case $w in
      1) what="($kept sessions kept)" ;;
      2) what="($addresses keys)" ;;
      3) what="($days keys)" ;;
      *) what="" ;;
    esac
    awk -v name="${names[$w]}" -v s="$s" -v p="$plain_s" -v w="$wc_s" -v kib="$kib" -v what="$what" 'BEGIN {
      printf "  %-30s %8.3f s  %5.2f x plain  %5.2f x wc -l  %7.1f MiB peak  %s\n", name, s, s / p, s / w, kib / 1024, what }'
  done
  if [ -n "${BENCH_BASELINE:-}" ]; then
    read -r bp _ < <(summary "$scratch/base.plain")
    read -r bt bkib < <(summary "$scratch/base.totals")
    awk -v bp="$bp" -v bt="$bt" -v kib="$bkib" -v name="baseline --totals address" 'BEGIN {
      printf "  %-30s %8.3f s  %5.2f x its plain (%.3f s)  %7.1f MiB peak\n", name, bt, bt / bp, bp, kib / 1024 }'
  fi
done
