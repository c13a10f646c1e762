#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) into build-fuzz/
# and runs each for a bounded time on its kept corpus.
#
#   tests/fuzz/run.sh SECONDS [TARGET...]
#
# SECONDS is the time for each target (all targets when none is named). New
# inputs that add coverage go to build-fuzz/corpus-new/<target>/ (merge them
# into tests/fuzz/corpus/<target>/ by hand with -merge=1 when they are worth
# keeping); a crash, leak, timeout or sanitizer report stops that target, leaves
# its input in build-fuzz/artifacts/<target>/ and makes the script fail.
# Writes a summary line per target (runs, bytes fuzzed, seconds) to stdout and
# to build-fuzz/fuzz-summary.txt.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:?usage: run.sh SECONDS [TARGET...]}
shift
all=(fuzz_split_summary fuzz_strtotime fuzz_log_rows fuzz_totals fuzz_settings_file)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
build=${TEKVAR_FUZZ_BUILD_DIR:-$top/build-fuzz}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTEKVAR_WITH_QT=OFF -DTEKVAR_SANITIZE=ON -DTEKVAR_FUZZ=ON \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
# The build's targets are listed once and looked up in the list: a grep -q
# reading ninja's output through a pipe stops at its first match, and under
# pipefail ninja's broken pipe would make a target that is there look missing.
# A target the build does not have is a fault, never a skip.
known=$(ninja -C "$build" -t targets all)
for t in "${targets[@]}"; do
  grep -q "^$t:" <<<"$known" || { echo "run.sh: the build has no fuzz target $t" >&2; exit 1; }
done
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
summary=$build/fuzz-summary.txt
: >"$summary"
status=0
for t in "${targets[@]}"; do
  corpus=$top/tests/fuzz/corpus/$t
  fresh=$build/corpus-new/$t
  artifacts=$build/artifacts/$t
  mkdir -p "$fresh" "$artifacts" "$corpus"
  dict=()
  [ -f "$top/tests/fuzz/$t.dict" ] && dict=(-dict="$top/tests/fuzz/$t.dict")
  log=$build/$t.log
  start=$(date +%s.%N)
  set +e
  TMPDIR=${TMPDIR:-/tmp} "$build/tests/fuzz/$t" "$fresh" "$corpus" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1
  rc=$?
  set -e
  end=$(date +%s.%N)
  runs=$(sed -n 's/^fuzzed: \([0-9]*\) inputs.*/\1/p' "$log" | tail -1)
  bytes=$(sed -n 's/^fuzzed: .*, \([0-9]*\) bytes/\1/p' "$log" | tail -1)
  line=$(printf '%s: %s inputs, %s bytes fuzzed, %s s, exit %s' "$t" "${runs:-0}" "${bytes:-0}" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.0f", b - a}')" "$rc")
  echo "$line" | tee -a "$summary"
  if [ "$rc" -ne 0 ]; then
    status=1
    echo "run.sh: $t failed; the last lines of its log ($log):"
    tail -40 "$log"
  fi
done
exit $status
