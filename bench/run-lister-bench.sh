#!/usr/bin/env bash
# Times tekvar-sessions on a 1 GiB log against `wc -l` on the same file, in one
# run, warm cache, and prints the ratio, sessions per second and peak memory.
# The window's way (index, then load) is timed beside it, twice: with each
# record's lines as views into its text (SplitRecordViews), and copied into
# RecordLines as the window's grid load takes them (SplitRecord).
#
#   bash bench/run-lister-bench.sh [LOG_SIZE_BYTES]
#
# Environment: TEKVAR_BUILD_DIR (default build), BENCH_LOG (default
# /tmp/tekvar-bench-<size>.log, reused when it is there), BENCH_RUNS (default 5).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TEKVAR_BUILD_DIR:-$top/build}
size=${1:-1073741824}
log=${BENCH_LOG:-/tmp/tekvar-bench-$size.log}
runs=${BENCH_RUNS:-5}

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target tekvar-sessions tekvar-loggen tekvar-index-load >/dev/null
lister=$build/tools/tekvar-sessions
indexload=$build/bench/lister/tekvar-index-load
loggen=$build/bench/generator/tekvar-loggen

if [ ! -f "$log" ] || [ "$(stat -c %s "$log")" -lt "$size" ]; then
  echo "generating $log ($size bytes, seed 1)"
  "$loggen" --seed 1 --size "$size" "$log"
fi
bytes=$(stat -c %s "$log")
cat "$log" >/dev/null  # warm the page cache

# median wall time in seconds of `runs` runs of "$@" with output to /dev/null
median() {
  local times=() t0 t1
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    times+=($((t1 - t0)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.4f\n", a[int((NR+1)/2)]/1e9}'
}

# CPU seconds (user + system), the best of `runs` runs: steadier than wall
# time on a shared machine
best_cpu() {
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{print $1 + $2}'
  done | sort -n | head -1
}

# peak resident memory in KiB
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

sessions=$("$lister" "$log" | wc -l)
# The two ways must agree before their times mean anything.
for way in "" --copies; do
  if ! cmp -s <("$lister" "$log") <("$indexload" $way "$log"); then
    echo "tekvar-sessions and index-then-load $way differ on $log" >&2
    exit 1
  fi
done

t_wc=$(median wc -l "$log")
t_lister=$(median "$lister" "$log")
t_index=$(median "$indexload" "$log")
t_copies=$(median "$indexload" --copies "$log")
c_wc=$(best_cpu wc -l "$log")
c_lister=$(best_cpu "$lister" "$log")
c_index=$(best_cpu "$indexload" "$log")
c_copies=$(best_cpu "$indexload" --copies "$log")
tiny=$(mktemp)
printf '^ 22 Dec 2026 10:00:00 x\r\n' >"$tiny"
base_kib=$(peak_kib "$lister" "$tiny")
rm -f "$tiny"
peak_lister=$(peak_kib "$lister" "$log")
peak_index=$(peak_kib "$indexload" "$log")
peak_copies=$(peak_kib "$indexload" --copies "$log")

awk -v bytes="$bytes" -v s="$sessions" -v wc="$t_wc" -v l="$t_lister" -v i="$t_index" \
    -v base="$base_kib" -v pl="$peak_lister" -v pi="$peak_index" -v runs="$runs" \
    -v cwc="$c_wc" -v cl="$c_lister" -v ci="$c_index" -v t2="$t_copies" -v cc="$c_copies" \
    -v pc="$peak_copies" 'BEGIN {
  printf "log: %d bytes, %d sessions; median of %d warm runs\n", bytes, s, runs
  printf "wc -l:                    %8.3f s\n", wc
  printf "tekvar-sessions:          %8.3f s  %5.2f x wc -l  %10.0f sessions/s  %5.0f ns/session\n", l, l / wc, s / l, l * 1e9 / s
  printf "index, then load:         %8.3f s  %5.2f x wc -l  %10.0f sessions/s  %5.0f ns/session\n", i, i / wc, s / i, i * 1e9 / s
  printf "  lines copied (grid):    %8.3f s  %5.2f x wc -l  %10.0f sessions/s  %5.0f ns/session\n", t2, t2 / wc, s / t2, t2 * 1e9 / s
  printf "CPU time, best run:       wc -l %.2f s, tekvar-sessions %.2f s (%.2f x), index then load %.2f s (%.2f x), lines copied %.2f s (%.2f x)\n", cwc, cl, cl / cwc, ci, ci / cwc, cc, cc / cwc
  printf "peak memory, lister:      %8.1f MiB (%.1f MiB on a one-line log), %.2f bytes/record above that\n", pl / 1024, base / 1024, (pl - base) * 1024 / s
  printf "peak memory, index+load:  %8.1f MiB, %.2f bytes/record above the one-line run\n", pi / 1024, (pi - base) * 1024 / s
  printf "  lines copied:           %8.1f MiB, %.2f bytes/record above the one-line run\n", pc / 1024, (pc - base) * 1024 / s
}'
