#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The settings store in one run, at 10 thousand, 100 thousand and 1 million
# list values: the file's parse, the list read from the store, the list read
# into the drop-down as at start-up (goal: a million within 2 s), and the list
# saved as one change; each the best of BENCH_RUNS runs, with the cost per
# value so that the growth with the size shows.
#
#   bash bench/run-store-bench.sh
#
# Environment: TEKVAR_BUILD_DIR (default build), BENCH_RUNS (default 3),
# BENCH_VALUES (default "10000 100000 1000000").
set -euo pipefail
# shellcheck source=build-targets.sh
source "$(dirname "$0")/build-targets.sh"
runs=${BENCH_RUNS:-3}
counts=${BENCH_VALUES:-"10000 100000 1000000"}

bench_build tekvar-store-bench
bench=$build/bench/store/tekvar-store-bench

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }

printf '%-9s %9s %9s %9s %11s %9s %12s %12s\n' values file_MiB parse_s read_s dropdown_s write_s us/value_parse us/value_dropdown
last=""
for n in $counts; do
  line=" $("$bench" "$n" "$runs")"
  last=$line
  awk -v n="$n" -v b="$(echo "$line" | field file_bytes)" -v p="$(echo "$line" | field parse_s)" \
      -v r="$(echo "$line" | field read_list_s)" -v d="$(echo "$line" | field dropdown_s)" \
      -v w="$(echo "$line" | field write_s)" 'BEGIN {
    printf "%-9d %9.1f %9.3f %9.3f %11.3f %9.3f %12.3f %12.3f\n", n, b / 1048576, p, r, d, w, p * 1e6 / n, d * 1e6 / n }'
done
d=$(echo "$last" | field dropdown_s)
awk -v d="$d" -v n="$(echo "$last" | field values)" 'BEGIN {
  printf "\n%d values parsed and listed in the drop-down in %.2f s (goal: 2 s or less)\n", n, d }'
