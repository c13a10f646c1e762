#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main window's load into the session grid, offscreen, in one run: at
# 10 thousand, 1 million and 5 million sessions, the sessions per second of
# the fill and its peak memory per session beyond the index; then a 1 GiB log
# loaded as the window does it (index, then fill) against `wc -l` on it.
#
#   bash bench/run-fill-bench.sh
#
# Environment: TEKVAR_BUILD_DIR (default build), BENCH_RUNS (default 3),
# BENCH_SESSIONS (default "10000 1000000 5000000"), BENCH_GIB_SIZE (default
# 1073741824). Logs are kept as /tmp/tekvar-fill-*.log and reused.
set -euo pipefail
# shellcheck source=build-targets.sh
source "$(dirname "$0")/build-targets.sh"
runs=${BENCH_RUNS:-3}
counts=${BENCH_SESSIONS:-"10000 1000000 5000000"}
gib=${BENCH_GIB_SIZE:-1073741824}

bench_build tekvar-fill-bench tekvar-loggen
bench=$build/bench/fill/tekvar-fill-bench
loggen=$build/bench/generator/tekvar-loggen
export QT_QPA_PLATFORM=offscreen

# A log of about `bytes` bytes, made once.
log_of() {
  local bytes=$1 log=/tmp/tekvar-fill-$1.log
  if [ ! -f "$log" ]; then
    "$loggen" --seed 2 --size "$bytes" "$log"
  fi
  cat "$log" >/dev/null  # warm the page cache
  echo "$log"
}

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }

# The median of `runs` runs of the bench in `mode` on `log`: its output line
# with the median time.
median_run() {
  local mode=$1 log=$2 key=$3 line
  for _ in $(seq "$runs"); do
    line=$("$bench" "$mode" "$log" 2>/dev/null)
    echo "$(echo "$line" | field "$key") $line"
  done | sort -n | awk '{l[NR] = $0} END {sub(/^[^ ]* /, "", l[int((NR + 1) / 2)]); print l[int((NR + 1) / 2)]}'
}

# Bytes of log per session of the generator, from a small sample.
sample=$(log_of 4000000)
per_session=$(( $(stat -c %s "$sample") / $(grep -c '\^' "$sample") ))

printf '%-10s %10s %9s %9s %12s %10s %12s %12s\n' sessions log_MiB scan_s fill_s sessions/s us/session B/session_rss B/session_rows
for n in $counts; do
  log=$(log_of $((n * per_session)))
  idx=$(median_run index "$log" scan_s)
  ld=$(median_run load "$log" load_s)
  sessions=$(echo "$ld" | field sessions)
  scan=$(echo "$idx" | field scan_s)
  loadt=$(echo "$ld" | field load_s)
  awk -v n="$sessions" -v mib="$(( $(stat -c %s "$log") >> 20 ))" -v scan="$scan" -v load="$loadt" \
      -v before="$(echo "$ld" | field before_kib)" -v pl="$(echo "$ld" | field peak_kib)" \
      -v idx="$(echo "$ld" | field index_bytes)" -v rows="$(echo "$ld" | field row_bytes)" 'BEGIN {
    fill = load - scan; if (fill <= 0) fill = 1e-9
    printf "%-10d %10d %9.3f %9.3f %12.0f %10.3f %12.1f %12.1f\n", n, mib, scan, fill, n / fill,
           fill * 1e6 / n, ((pl - before) * 1024 - idx) / n, rows / n }'
done

log=$(log_of "$gib")
wc_times=()
for _ in $(seq "$runs"); do
  t0=$(date +%s%N); wc -l "$log" >/dev/null; t1=$(date +%s%N)
  wc_times+=($((t1 - t0)))
done
wc_s=$(printf '%s\n' "${wc_times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.4f", a[int((NR+1)/2)]/1e9}')
ld=$(median_run load "$log" load_s)
load_s=$(echo "$ld" | field load_s)
echo
echo "1 GiB log $log: $(echo "$ld" | field sessions) sessions"
awk -v w="$wc_s" -v l="$load_s" 'BEGIN { printf "wc -l %.3f s; index then fill %.3f s; ratio %.2f (goal: 6 or less)\n", w, l, l / w }'
