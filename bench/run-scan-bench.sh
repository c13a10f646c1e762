#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The row pass and the aligned reads against the library calls they stand
# in for, in one run, on a log of long and one of short sessions (256 MiB each
# by default): the row pass over the whole log on one worker (plain loop, 16
# bytes at a time, the best way the processor has) against memchr and memmem
# finding the same kinds of bytes (marks, NULs, line feeds, the two markers,
# the address text) in a pass each over the log held in memory; then the log
# read with pread in blocks of 1 MiB into a page-aligned buffer against 16
# bytes and one byte off. Each is the best of BENCH_ROUNDS, printed as a ratio
# to the library's way (or to the aligned reads).
#
#   bash bench/run-scan-bench.sh [LOG_SIZE_BYTES]
#
# Environment: TEKVAR_BUILD_DIR (default build), BENCH_ROUNDS (default 5),
# BENCH_TMP (where the logs go, default $TMPDIR or /tmp; removed at the end).
set -euo pipefail
# shellcheck source=build-targets.sh
source "$(dirname "$0")/build-targets.sh"
size=${1:-268435456}
rounds=${BENCH_ROUNDS:-5}

bench_build tekvar-scan-bench tekvar-loggen
bench=$build/bench/scan/tekvar-scan-bench
loggen=$build/bench/generator/tekvar-loggen
tmp=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/tekvar-scan-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }

printf '%-7s %9s %10s %10s %10s %10s %6s %13s %13s\n' shape records library_s plain_s by16_s best_s rows \
  library/by16 library/best
for shape in long short; do
  log=$tmp/$shape.log
  "$loggen" --seed 1 --size "$size" --shape "$shape" "$log"
  cat "$log" >/dev/null  # in the page cache
  line=" $("$bench" scan "$log" "$rounds")"
  awk -v s="$shape" -v n="$(echo "$line" | field records)" -v l="$(echo "$line" | field library_s)" \
      -v p="$(echo "$line" | field plain_s)" -v a="$(echo "$line" | field by16_s)" \
      -v b="$(echo "$line" | field best_s)" -v same="$(echo "$line" | field same_rows)" 'BEGIN {
    printf "%-7s %9d %10.4f %10.4f %10.4f %10.4f %6s %13.2f %13.2f\n", s, n, l, p, a, b, same, l / a, l / b }'
done

log=$tmp/long.log
cat "$log" >/dev/null  # in the page cache
line=" $("$bench" read "$log" "$rounds" 1048576)"
awk -v a="$(echo "$line" | field aligned_s)" -v s="$(echo "$line" | field off_by_16_s)" \
    -v o="$(echo "$line" | field off_by_one_s)" -v b="$(echo "$line" | field log_bytes)" 'BEGIN {
  printf "\nreads of 1 MiB from the page cache, %.0f MiB: page-aligned %.4f s (%.1f GB/s), 16 bytes off %.4f s (%.2f x), one byte off %.4f s (%.2f x)\n",
    b / 1048576, a, b / a / 1e9, s, s / a, o, o / a }'
