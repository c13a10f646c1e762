#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows stage: cross-builds everything that needs no Qt with mingw-w64
# into build-win/ (or $TEKVAR_WIN_BUILD_DIR), runs all its tests under Wine,
# and checks that tekvar-sessions.exe under Wine prints byte for byte what the
# native tekvar-sessions prints for the same logs. Exits non-zero on any
# failure. Needs the native build (scripts/build.sh) for the comparison.
#
# By hand, one test program under Wine:
#   source scripts/test.d/wine-env && wine_start
#   (cd build-win && ctest -R RegistryWin --output-on-failure)
#   wine build-win/tests/windows/windows_registry_test.exe --gtest_filter='*Dword*'
#   wine_stop
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here="$top/scripts/test.d"
build=${TEKVAR_WIN_BUILD_DIR:-$top/build-win}
native=${TEKVAR_BUILD_DIR:-$top/build}
jobs=$(nproc)

for tool in x86_64-w64-mingw32-g++-posix wine wineserver wineboot; do
  if ! command -v "$tool" >/dev/null; then
    echo "20-windows: $tool is missing (scripts/install-deps.sh installs scripts/deps/windows.txt)" >&2
    exit 1
  fi
done

# ctest runs the test programs through wine-run (it runs again a program Wine
# failed to start at all).
cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DTEKVAR_WINE="$here/wine-run" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEKVAR_WITH_QT=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"

# The Windows sides of the Qt folders (ui/, qtplatform/: the regional
# settings, the stand-in faces) are built and run by 25-windows-qt.sh against
# Qt for Windows; here, without it, each is compiled for syntax against the
# native Qt headers, so that one that no longer compiles fails this stage too.
qt_include=$(pkg-config --variable=includedir Qt6Core)
for source in "$top"/ui/*_win.cpp "$top"/qtplatform/*_win.cpp; do
  echo "20-windows: syntax of ${source#"$top"/}"
  x86_64-w64-mingw32-g++-posix -std=c++17 -fsyntax-only -w -I"$top" -I"$qt_include" \
    -I"$qt_include/QtCore" -I"$qt_include/QtGui" -I"$qt_include/QtWidgets" "$source"
done

# shellcheck source=wine-env
source "$here/wine-env"
work=$(mktemp -d "${TMPDIR:-/tmp}/tekvar-win-stage.XXXXXX")
cleanup() {
  wine_stop
  rm -rf "$work"
}
trap cleanup EXIT
wine_start

status=0
# Every Windows program here runs through wine-run, the test programs and the
# lister alike, so that a start Wine botched is made once more, and noted.
export TEKVAR_WINE_RETRIES="$work/wine-retries"
wine_retries() {
  if [ -s "$TEKVAR_WINE_RETRIES" ]; then
    echo "20-windows: $(wc -l <"$TEKVAR_WINE_RETRIES") $1 that Wine failed to start were run again:"
    sed 's/^/  /' "$TEKVAR_WINE_RETRIES"
    : >"$TEKVAR_WINE_RETRIES"
  fi
}
( cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 600 ) || status=1
wine_retries "test program run(s)"

# The lister on both sides. Small logs that show the edge cases, then larger
# generated ones; each gives the same output, errors and exit status.
sessions_native="$native/tools/tekvar-sessions"
sessions_win="$build/tools/tekvar-sessions.exe"
loggen="$native/bench/generator/tekvar-loggen"
for tool in "$sessions_native" "$sessions_win" "$loggen"; do
  if [ ! -x "$tool" ] && [ ! -f "$tool" ]; then
    echo "20-windows: $tool is missing" >&2
    exit 1
  fi
done

logs="$work/logs"
mkdir -p "$logs"
line() { printf '%s %s %s\r\n' "$1" "$2" "$3"; }
: >"$logs/empty.log"
printf 'no record mark here' >"$logs/nomark.log"
printf '^' >"$logs/mark.log"
{
  line '^' '01 Jan 2026 08:00:00' 'Session started'
  line ' ' '01 Jan 2026 08:00:05' '   Address : 10.0.0.1'
  line ' ' '01 Jan 2026 08:21:20' 'Session completed successfully'
  line '^' '01 Jan 2026 09:00:00' 'Session started'
  line ' ' '01 Jan 2026 09:00:01' '   Address : 10.0.0.2'
  line ' ' '01 Jan 2026 09:00:09' 'Session aborted'
  line '^' '01 Jan 2026 23:59:50' 'Session started, over midnight'
  line ' ' '02 Jan 2026 00:00:10' 'Session completed successfully'
  line '^' '02 Jan 2026 10:00:00' 'Session started, still open'
} >"$logs/crlf.log"
tr -d '\r' <"$logs/crlf.log" >"$logs/lf.log"
{
  line '^' '03 Jan 2026 08:00:00' "Session started"
  line ' ' '03 Jan 2026 08:00:05' $'   Address : \xc0\xe4\xf0\xe5\xf1\t\\x'
  printf ' 03 Jan 2026 08:00:06 a NUL \0 inside\r\n'
  line ' ' '03 Jan 2026 08:10:00' 'Session completed successfully'
  line '^' '03 Jan 2026 x^y' 'a mark within a line'
} >"$logs/bytes.log"
{
  line '^' '04 Jan 2026 08:00:00' 'Session started'
  line ' ' '04 Jan 2026 25:99:99' 'Session completed successfully'
} >"$logs/badtime.log"
# The lister's own fixtures as well.
for fixture in "$top"/tools/tests/fixtures/*.log; do
  if [ -e "$fixture" ]; then cp "$fixture" "$logs/fixture-$(basename "$fixture")"; fi
done
"$loggen" --seed 1 --size 1024 "$logs/block.log"
"$loggen" --seed 7 --size 300000 "$logs/gen7.log"
"$loggen" --seed 8 --size 2000000 --open-end "$logs/gen8.log"

compared=0
# Runs both listers with the same arguments (the log last) from the logs'
# folder; notes any difference in output, messages or exit status.
compare() {
  "$sessions_native" "$@" >"$work/native.out" 2>"$work/native.err" && rc_native=0 || rc_native=$?
  "$here/wine-run" "$sessions_win" "$@" >"$work/win.out" 2>"$work/win.err" && rc_win=0 || rc_win=$?
  if ! cmp -s "$work/native.out" "$work/win.out" || ! cmp -s "$work/native.err" "$work/win.err" \
     || [ "$rc_native" != "$rc_win" ]; then
    echo "20-windows: tekvar-sessions $* differs under Wine (exit $rc_native native, $rc_win Wine)" >&2
    diff <(od -c "$work/native.out") <(od -c "$work/win.out") | head -20 >&2 || true
    diff <(od -c "$work/native.err") <(od -c "$work/win.err") | head -10 >&2 || true
    status=1
  fi
  compared=$((compared + 1))
}
cd "$logs"
for log in *.log missing.log; do
  compare "$log"
done
# Paths the ANSI code page cannot hold: the wide command line must reach the
# file stream as UTF-8. The rows must be those of the same log elsewhere.
mkdir -p "Логи" "日志"
cp crlf.log "Логи/radius.log"
cp gen7.log "日志/会话.log"
for log in "Логи/radius.log" "日志/会话.log" "Логи/нет.log"; do
  compare "$log"
done
if ! cmp -s <("$sessions_native" crlf.log) <("$here/wine-run" "$sessions_win" "Логи/radius.log"); then
  echo "20-windows: tekvar-sessions.exe does not list the log at a Cyrillic path" >&2
  status=1
fi
# The queries: each format, the filters, both totals, their errors.
queries=(
  "--format csv" "--format json" "--address 10.0.0" "--address ADDRESS"
  "--since 2026-01-02" "--until 2026-01-03 --format csv" "--min-duration 0:20:00"
  "--totals address" "--totals day" "--totals address --format csv" "--totals day --format json"
  "--address 10. --since 2026-01-01 --until 2026-01-04 --totals address --format json"
  "--threads 3 --format json" "--format xml" "--since 2026-02-30" "--nope"
)
for log in crlf.log lf.log bytes.log badtime.log gen7.log gen8.log "日志/会话.log"; do
  for query in "${queries[@]}"; do
    # shellcheck disable=SC2086 # each query is its words
    compare $query "$log"
  done
done
compare --address "Адрес" --format json bytes.log
compare --format json "Логи/radius.log"
echo "20-windows: tekvar-sessions compared in $compared runs"
wine_retries "lister run(s)"
exit "$status"
