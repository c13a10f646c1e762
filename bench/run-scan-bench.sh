#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The record pass and the aligned reads against the library calls they stand
# in for, in one run, on a log of long and one of short sessions held in
# memory (256 MiB each by default): the pass over every record (plain, 16 and
# 32 bytes at a time) against memchr and memmem finding the same NULs,
# markers, address texts and line feeds; then the log read with pread in
# blocks of 1 MiB into a page-aligned buffer against 16 bytes and one byte
# off. Each is the best of BENCH_ROUNDS, printed as a ratio to the library's
# way (or to the aligned reads).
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

printf '%-7s %9s %10s %10s %10s %10s %10s %14s %14s\n' shape records library_s plain_s by16_s by32_s facts \
  library/by16 library/by32
for shape in long short; do
  log=$tmp/$shape.log
  "$loggen" --seed 1 --size "$size" --shape "$shape" "$log"
  line=" $("$bench" scan "$log" "$rounds")"
  lib=$(echo "$line" | field library_s)
  by16=$(echo "$line" | field by16_s)
  by32=$(echo "$line" | field by32_s)
  awk -v s="$shape" -v n="$(echo "$line" | field records)" -v l="$lib" -v p="$(echo "$line" | field plain_s)" \
      -v a="$by16" -v b="${by32:-0}" -v same="$(echo "$line" | field same_facts)" 'BEGIN {
    printf "%-7s %9d %10.4f %10.4f %10.4f %10.4f %10s %14.2f %14s\n", s, n, l, p, a, b, same, l / a,
      (b > 0 ? sprintf("%.2f", l / b) : "-") }'
done

log=$tmp/long.log
cat "$log" >/dev/null  # in the page cache
line=" $("$bench" read "$log" "$rounds" 1048576)"
awk -v a="$(echo "$line" | field aligned_s)" -v s="$(echo "$line" | field off_by_16_s)" \
    -v o="$(echo "$line" | field off_by_one_s)" -v b="$(echo "$line" | field log_bytes)" 'BEGIN {
  printf "\nreads of 1 MiB from the page cache, %.0f MiB: page-aligned %.4f s (%.1f GB/s), 16 bytes off %.4f s (%.2f x), one byte off %.4f s (%.2f x)\n",
    b / 1048576, a, b / a / 1e9, s, s / a, o, o / a }'
