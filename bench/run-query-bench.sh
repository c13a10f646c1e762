#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times the lister's queries against its plain listing on 1 GiB logs, in one
# run, warm cache, runs interleaved: `--address 10.1 --format csv` (a filter
# and a format) and `--totals address` (a key a session, nearly), each as a
# ratio to the plain listing of the same log (goal: at most 1.2), with wc -l
# beside them. Two shapes of log: the generator's own (nearly every address
# its own) and the same sessions from a few hundred addresses (few keys, and
# a filter that keeps more); a third when the generator offers --shape short.
#
#   bash bench/run-query-bench.sh [LOG_SIZE_BYTES]
#
# Environment: TEKVAR_BUILD_DIR (default build), BENCH_DIR (default /tmp,
# where the logs are kept and reused), BENCH_RUNS (default 5), BENCH_THREADS
# (passed as --threads when set; the default threads otherwise).
set -euo pipefail
# shellcheck source=build-targets.sh
source "$(dirname "$0")/build-targets.sh"
size=${1:-1073741824}
dir=${BENCH_DIR:-/tmp}
runs=${BENCH_RUNS:-5}
threads=()
[ -n "${BENCH_THREADS:-}" ] && threads=(--threads "$BENCH_THREADS")

bench_build tekvar-sessions tekvar-loggen
lister=$build/tools/tekvar-sessions
loggen=$build/bench/generator/tekvar-loggen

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
if "$loggen" --help 2>&1 | grep -q -- '--shape'; then
  short=$dir/tekvar-bench-$size-short.log
  [ -f "$short" ] || "$loggen" --seed 1 --shape short --size "$size" "$short"
  logs+=("$short")
fi

# wall time in nanoseconds of "$@" with output to /dev/null
wall_ns() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $((t1 - t0))
}

median() {
  printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "%.4f\n", a[int((NR+1)/2)]/1e9}'
}

for log in "${logs[@]}"; do
  cat "$log" >/dev/null  # warm the page cache
  sessions=$("$lister" "${threads[@]}" "$log" | wc -l)
  kept=$("$lister" "${threads[@]}" --address 10.1 --format csv "$log" | wc -l)
  keys=$("$lister" "${threads[@]}" --totals address "$log" | wc -l)
  wc_t=() plain_t=() filter_t=() totals_t=()
  for _ in $(seq "$runs"); do
    wc_t+=("$(wall_ns wc -l "$log")")
    plain_t+=("$(wall_ns "$lister" "${threads[@]}" "$log")")
    filter_t+=("$(wall_ns "$lister" "${threads[@]}" --address 10.1 --format csv "$log")")
    totals_t+=("$(wall_ns "$lister" "${threads[@]}" --totals address "$log")")
  done
  awk -v name="$log" -v bytes="$(stat -c %s "$log")" -v s="$sessions" -v kept="$((kept - 1))" -v keys="$keys" \
      -v runs="$runs" -v wc="$(median "${wc_t[@]}")" -v p="$(median "${plain_t[@]}")" \
      -v f="$(median "${filter_t[@]}")" -v t="$(median "${totals_t[@]}")" 'BEGIN {
    printf "%s: %d bytes, %d sessions; median of %d warm runs, interleaved\n", name, bytes, s, runs
    printf "  wc -l                                %8.3f s  %5.2f x plain\n", wc, wc / p
    printf "  tekvar-sessions (plain listing)      %8.3f s  1.00 x plain  %5.2f x wc -l\n", p, p / wc
    printf "  --address 10.1 --format csv          %8.3f s  %5.2f x plain  (%d sessions kept)\n", f, f / p, kept
    printf "  --totals address                     %8.3f s  %5.2f x plain  (%d addresses)\n", t, t / p, keys
  }'
done
