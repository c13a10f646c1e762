#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The explorer's computations over a log's rows, in one run per log: at 1
# million and 5 million sessions of both shapes of the generator, the rows
# filled into a store as the main window fills its grid, then the filters,
# a sort by each column both ways, the status line, the totals and the
# chart, each as seconds, as a ratio to that fill and as a ratio to the main
# window's own load of the same log (tekvar-fill-bench, offscreen), with the
# most bytes a session each step held beyond the rows.
#
#   bash bench/run-explorer-bench.sh
#
# Environment: TEKVAR_BUILD_DIR (default build), BENCH_SESSIONS (default
# "1000000 5000000"), BENCH_SHAPES (default "short long"), BENCH_THREADS
# (default: every processor). Logs are kept as /tmp/tekvar-explorer-*.log
# and reused.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TEKVAR_BUILD_DIR:-$top/build}
counts=${BENCH_SESSIONS:-"1000000 5000000"}
shapes=${BENCH_SHAPES:-"short long"}
threads=${BENCH_THREADS:-$(nproc)}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
fi
targets="tekvar-explorer-bench tekvar-loggen"
if grep -q '^TEKVAR_WITH_QT:BOOL=ON' "$build/CMakeCache.txt"; then
  targets="$targets tekvar-fill-bench"
fi
# shellcheck disable=SC2086
cmake --build "$build" --target $targets >/dev/null
bench=$build/bench/explorer/tekvar-explorer-bench
fill=$build/bench/fill/tekvar-fill-bench
loggen=$build/bench/generator/tekvar-loggen
export QT_QPA_PLATFORM=offscreen

# A log of `shape` of about `bytes` bytes, made once.
log_of() {
  local shape=$1 bytes=$2 log=/tmp/tekvar-explorer-$1-$2.log
  if [ ! -f "$log" ]; then
    "$loggen" --seed 2 --shape "$shape" --size "$bytes" "$log"
  fi
  cat "$log" >/dev/null  # warm the page cache
  echo "$log"
}

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }

for shape in $shapes; do
  sample=$(log_of "$shape" 4000000)
  per_session=$(( $(stat -c %s "$sample") / $(grep -c '\^' "$sample") ))
  for n in $counts; do
    log=$(log_of "$shape" $((n * per_session)))
    window_s=
    if [ -x "$fill" ]; then
      window_s=$("$fill" load "$log" 2>/dev/null | field load_s)
    fi
    out=$("$bench" "$log" "$threads")
    sessions=$(echo "$out" | sed -n 's/^step=fill sessions=\([^ ]*\).*/\1/p')
    echo
    echo "$shape shape, $sessions sessions, $(( $(stat -c %s "$log") >> 20 )) MiB ($log), $threads threads"
    echo "$out" | sed -n 's/^step=fill .*row_bytes_per_session=\([^ ]*\).*/rows: \1 bytes a session/p'
    if [ -n "$window_s" ]; then
      echo "main window's load (scan and fill, offscreen): $window_s s"
    fi
    printf '%-22s %9s %9s %10s %10s %12s\n' step seconds x_fill x_window rows peak_B/session
    echo "$out" | awk -v w="${window_s:-0}" '
      /^step=order/ { split($2, a, "="); order = a[2]; next }
      {
        for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
        rows = v["rows"] != "" ? v["rows"] : v["sessions"]
        peak = v["peak_bytes_per_session"] != "" ? v["peak_bytes_per_session"] : "-"
        printf "%-22s %9.4f %9.3f %10s %10s %12s\n", v["step"], v["s"], v["ratio"],
               (w > 0 ? sprintf("%.3f", v["s"] / w) : "-"), rows, peak
        delete v
      }
      END { if (order != "") printf "row order kept by a view: %s bytes a session\n", order }'
  done
done
