#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A reload of a log that only grew (100 sessions appended) against a full
# reload, in the log core and in the main window (F5 against picking the file
# again), offscreen, on logs of 64 MiB and 1 GiB.
#
#   bash bench/run-follow-bench.sh
#
# Environment: TEKVAR_BUILD_DIR (default build), BENCH_SIZES (default
# "67108864 1073741824"), BENCH_STEPS (default 9). The generated logs are
# kept as /tmp/tekvar-fill-SIZE.log (shared with run-fill-bench.sh); each run
# appends to a copy of it, removed afterwards.
set -euo pipefail
# shellcheck source=build-targets.sh
source "$(dirname "$0")/build-targets.sh"
sizes=${BENCH_SIZES:-"67108864 1073741824"}
steps=${BENCH_STEPS:-9}

bench_build tekvar-follow-bench tekvar-loggen
bench=$build/bench/follow/tekvar-follow-bench
loggen=$build/bench/generator/tekvar-loggen
export QT_QPA_PLATFORM=offscreen

work=$(mktemp "${TMPDIR:-/tmp}/tekvar-follow.XXXXXX.log")
trap 'rm -f "$work" "$work.err"' EXIT
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }

printf '%-10s %10s %12s %12s %9s %12s %12s %9s\n' log_MiB sessions core_step_ms core_full_ms ratio \
  f5_ms pick_ms ratio
for size in $sizes; do
  log=/tmp/tekvar-fill-$size.log
  if [ ! -f "$log" ]; then
    "$loggen" --seed 2 --size "$size" "$log"
  fi
  cp "$log" "$work"
  cat "$work" >/dev/null  # warm the page cache
  if ! line=" $("$bench" "$work" "$steps" 2>"$work.err")"; then
    cat "$work.err" >&2
    exit 1
  fi
  awk -v l="$line" 'BEGIN {
    n = split(l, kv, " ");
    for (i = 1; i <= n; i++) { split(kv[i], p, "="); v[p[1]] = p[2]; }
    printf "%-10.0f %10d %12.2f %12.1f %9.0f %12.2f %12.1f %9.0f\n", v["log_bytes"] / 1048576, v["sessions"],
      v["core_step_s"] * 1000, v["core_full_s"] * 1000, v["core_full_s"] / v["core_step_s"],
      v["window_f5_s"] * 1000, v["window_pick_s"] * 1000, v["window_pick_s"] / v["window_f5_s"];
  }'
done
