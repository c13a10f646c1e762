#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows stage with the windows: Qt for Windows from Debian's source
# (scripts/build-qt-win.sh, cached after the first run), the whole program
# cross-built against it into build-winqt/ (or $TEKVAR_WINQT_BUILD_DIR),
# installed into a folder and packed into a ZIP; then under Wine
#  - the window tests on the offscreen platform, with the regional settings
#    of an English and of a Russian locale, each test on a registry key of
#    its own;
#  - the installed tekvar.exe on an X display (Xvfb with openbox): the first
#    run's prompt, a log entered, its sessions, the viewer's place written to
#    the registry and taken again at the next start, a start while a writer
#    process appends to the log; screenshots go to build-winqt/screens/.
# Prints how long each part took. Exits non-zero on any failure.
#
# By hand, one window test under Wine (Wine drops QT_* variables: WINEQT_*
# reaches the program as QT_*):
#   source scripts/test.d/wine-env && wine_start && wine_dll_path build-winqt
#   WINEQT_QPA_PLATFORM=offscreen wine build-winqt/tests/windows/windows_qt_test.exe
#   wine_stop
# (with TEKVAR_WINE_DISPLAY=:N of a running Xvfb, the prefix gets a desktop
# and programs with windows start without waiting for one).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
here="$top/scripts/test.d"
build=${TEKVAR_WINQT_BUILD_DIR:-$top/build-winqt}
jobs=$(nproc)

for tool in x86_64-w64-mingw32-g++-posix wine wineserver wineboot winepath Xvfb openbox xdotool xwd \
            localedef python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "25-windows-qt: $tool is missing (scripts/install-deps.sh installs scripts/deps/*.txt)" >&2
    exit 1
  fi
done

stage_start=$(date +%s)
part_start=$stage_start
part() {
  local now
  now=$(date +%s)
  echo "25-windows-qt: $1 took $((now - part_start)) s"
  part_start=$now
}

qt=$(bash "$top/scripts/build-qt-win.sh" | tail -1)
part "Qt for Windows ($qt)"

cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DTEKVAR_MINGW_STATIC=OFF -DTEKVAR_WITH_CHARTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$jobs"
part "cross build"

# The program as it is handed out: the installed folder and its ZIP.
dist="$build/dist"
rm -rf "$dist" "$build/package"
cmake --install "$build" --prefix "$dist" --strip >/dev/null
( cd "$build" && cpack -B "$build/package" >/dev/null )
zip=$(ls "$build"/package/tekvar-*-win64.zip)
listing=$(python3 -m zipfile -l "$zip")
status=0
for f in bin/tekvar.exe bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/platforms/qwindows.dll \
         bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll bin/libwinpthread-1.dll; do
  if [ ! -f "$dist/$f" ]; then
    echo "25-windows-qt: the installed folder lacks $f" >&2
    status=1
  fi
  if ! grep -q "/$f " <<<"$listing"; then
    echo "25-windows-qt: $(basename "$zip") lacks $f" >&2
    status=1
  fi
done
part "install and ZIP ($(du -k "$zip" | cut -f1) KiB)"

# The offscreen platform takes its fonts from one folder: the families the
# windows fall back on (their own are Windows fonts).
mkdir -p "$build/fonts"
for font in DejaVuSans.ttf DejaVuSans-Bold.ttf DejaVuSansMono.ttf DejaVuSansMono-Bold.ttf; do
  cp /usr/share/fonts/truetype/dejavu/$font "$build/fonts/"
done
# Wine takes the Windows locale (and its code page) from LC_ALL; the Unix
# side needs the same locale for UTF-8 file names, so it is compiled here.
export LOCPATH="$build/locales"
mkdir -p "$LOCPATH"
for locale in en_US ru_RU; do
  # localedef answers 1 for mere warnings: the compiled locale is what counts.
  [ -d "$LOCPATH/$locale.UTF-8" ] || localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" >/dev/null 2>&1 || true
  if [ ! -d "$LOCPATH/$locale.UTF-8" ]; then
    echo "25-windows-qt: localedef cannot make $locale.UTF-8 (the locales package)" >&2
    exit 1
  fi
done

# shellcheck source=wine-env
source "$here/wine-env"
xvfb_pid=
openbox_pid=
program_pid=
writer_pid=
cleanup() {
  for pid in $program_pid $writer_pid; do kill "$pid" 2>/dev/null || true; done
  wine_stop
  for pid in $openbox_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# One X display (Xvfb with openbox) for both parts: the prefixes' desktops
# live there. Without one, Wine's desktop process fails to start, and each
# program with windows waits for it.
display=
for n in $(seq 91 160); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    display=:$n
    break
  fi
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
DISPLAY=$display openbox >/dev/null 2>&1 &
openbox_pid=$!
export TEKVAR_WINE_DISPLAY=$display

# --- the window tests, offscreen ---------------------------------------------
wine_start
# The desktop process ends a few seconds after its last window; started again
# by a test, it would hold that test's output open (and ctest waiting) until
# it ends once more. A hidden window keeps it.
wine "$build/tests/windows/windows_desktop_keeper.exe" >/dev/null 2>&1 &
wine_dll_path "$build"
export WINEQT_QPA_PLATFORM=offscreen
WINEQT_QPA_FONTDIR=$(winepath -w "$build/fonts")
export WINEQT_QPA_FONTDIR
for locale in en_US.UTF-8 ru_RU.UTF-8; do
  # The windows' tests and the store's; the rest ran in the stage before.
  for dir in ui settings tests/windows; do
    # Under Wine a test that hands keys to a dialog before it is active
    # now and then misses (a key to no one, the dialog left open): a failed
    # or hung test is ended after two minutes and run once more.
    if ! LC_ALL=$locale ctest --test-dir "$build/$dir" --output-on-failure --parallel "$jobs" \
         --timeout 120 --repeat until-pass:2 >"$build/ctest-$locale-${dir//\//-}.log" 2>&1; then
      tail -60 "$build/ctest-$locale-${dir//\//-}.log" >&2
      status=1
    fi
    grep -E 'tests passed|Total Test time' "$build/ctest-$locale-${dir//\//-}.log" \
      | sed "s|^|25-windows-qt: $locale $dir: |"
  done
done
wine_stop
unset WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR WINEPATH
part "window tests under Wine"

# --- the program itself on the X display ------------------------------------
wine_start
shots="$build/screens"
rm -rf "$shots"
mkdir -p "$shots"

fail() {
  echo "25-windows-qt: $*" >&2
  status=1
}
# The id of the visible window titled exactly $1, waited for up to $2 s.
window() {
  local id
  for _ in $(seq $(( ${2:-20} * 10 ))); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}
# Activates the window titled $1 and runs `xdotool ARGS...` with {} in ARGS
# standing for its id. The window is found again on each try: a window may
# be made anew just as it is found.
on() {
  local name=$1 id arg args
  shift
  for _ in 1 2 3 4 5; do
    if id=$(window "$name" 5) && xdotool windowactivate --sync "$id" 2>/dev/null; then
      args=()
      for arg in "$@"; do args+=("${arg//\{\}/$id}"); done
      if xdotool "${args[@]}" 2>/dev/null; then
        return 0
      fi
    fi
    sleep 0.3
  done
  fail "could not reach the window $name for: $*"
  return 1
}
visible_count() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }
geometry() { xdotool getwindowgeometry "$(window "$1" 5)" 2>/dev/null | sed -n 's/.*Position: \([0-9,-]*\).*/\1/p;s/.*Geometry: //p' | tr '\n' ' '; }
shot() { xwd -root -silent | python3 "$here/xwd2png.py" - "$shots/$1.png"; }
stored() {  # the data of the program's registry value $1, as reg shows it
  wine reg query 'HKCU\Software\Quorvane\Tekvar' /v "$1" 2>/dev/null | tr -d '\r' \
    | awk -v n="$1" '$1 == n { $1 = ""; print substr($0, 2) }'
}
# Starts tekvar.exe, its output to $1, and waits up to 60 s for its window
# titled Tekvar; false when none came. Now and then Wine ends a program at
# once with a failure before it has run (a status other than 0, nothing
# written; see wine-run): such a start, and only such a start, is made once
# more, and said.
start_program() {
  local out=$1 try rc
  for try in 1 2; do
    wine "$dist/bin/tekvar.exe" >"$out" 2>&1 &
    program_pid=$!
    for _ in $(seq 600); do
      [ -n "$(xdotool search --onlyvisible --name '^Tekvar$' 2>/dev/null || true)" ] && return 0
      kill -0 "$program_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$program_pid" 2>/dev/null && return 1  # running, and no window
    rc=0
    wait "$program_pid" || rc=$?
    program_pid=
    program_status=$rc  # for wait_program
    if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ "$try" = 2 ]; then
      return 1
    fi
    echo "25-windows-qt: Wine ended tekvar.exe at once (status $rc, nothing written); started again"
  done
}
wait_program() {  # waits for the program to end; its exit status
  local rc=0
  [ -n "$program_pid" ] || return "${program_status:-0}"  # it ended before its window came
  for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$program_pid" || rc=$?
  program_pid=
  return "$rc"
}

logs=$(mktemp -d "${TMPDIR:-/tmp}/tekvar-winqt-logs.XXXXXX")
log="$logs/sessions.log"
line() { printf '%s %s %s\r\n' "$1" "$2" "$3"; }
{
  line '^' '22 Dec 2026 10:00:00' 'Session started'
  line ' ' '22 Dec 2026 10:00:05' '   Address : 10.0.0.1'
  line ' ' '22 Dec 2026 10:05:00' 'Session completed successfully'
  line '^' '22 Dec 2026 11:00:00' 'Session started'
  line ' ' '22 Dec 2026 11:00:05' '   Address : 10.0.0.2'
  line ' ' '22 Dec 2026 11:21:20' 'Session aborted'
} >"$log"
winlog=$(winepath -w "$log")

# First run: the prompt, the setup dialog, the log's sessions.
if start_program "$logs/run1.out"; then
  shot 1-first-run-prompt
  on Tekvar key Return
  if window Setup >/dev/null; then
    on Setup type --delay 10 "$winlog"
    on Setup key alt+a
    sleep 0.3
    on Setup key alt+o
  else
    fail "no setup dialog after the first run's prompt"
  fi
else
  fail "no first run prompt"
fi
if window Tekvar >/dev/null; then
  sleep 1
  shot 2-main-window
  [ "$(stored Log0)" = "REG_SZ $winlog" ] || fail "Log0 is not the log entered: '$(stored Log0)'"
  # LOG opens the selected (the last) session: there are sessions to select.
  on Tekvar key alt+l
  if window Log >/dev/null; then
    on Log windowmove --sync {} 300 250
    on Log windowsize --sync {} 600 350
    sleep 0.5
    placed=$(geometry Log)
    shot 3-viewer
    on Log key Return  # CLOSE has the focus
    sleep 0.5
    for value in left top width height; do
      case $(stored $value) in
        "REG_DWORD 0x"*) ;;
        *) fail "the viewer's $value is not stored as a DWORD: '$(stored $value)'" ;;
      esac
    done
  else
    fail "LOG showed no viewer (no session selected?)"
  fi
  on Tekvar key alt+o
else
  fail "no main window after the setup dialog"
fi
wait_program || fail "the first run ended with status $?"

# Second run, while a writer holds the log and appends to it: no prompt, no
# error, the viewer where it was left.
for try in 1 2; do
  wine "$build/tests/windows/windows_log_writer.exe" "$winlog" 4000 1 >"$logs/writer.out" 2>&1 &
  writer_pid=$!
  for _ in $(seq 100); do
    grep -q open "$logs/writer.out" && break
    kill -0 "$writer_pid" 2>/dev/null || break
    sleep 0.1
  done
  # A start Wine botched (see start_program) is made once more.
  if [ "$try" = 1 ] && [ ! -s "$logs/writer.out" ] && ! kill -0 "$writer_pid" 2>/dev/null \
     && ! wait "$writer_pid"; then
    echo "25-windows-qt: Wine ended the log's writer at once (nothing written); started again"
    continue
  fi
  break
done
if start_program "$logs/run2.out"; then
  sleep 1
  [ "$(visible_count Tekvar)" = 1 ] || fail "a second window titled Tekvar (a prompt or an error) on the second run"
  [ -z "$(xdotool search --onlyvisible --name '^Setup$' 2>/dev/null || true)" ] || fail "the setup dialog on the second run"
  shot 4-main-window-while-appending
  on Tekvar key alt+l
  if window Log >/dev/null; then
    again=$(geometry Log)
    [ "$again" = "$placed" ] || fail "the viewer opened at $again, not where it was left ($placed)"
    on Log key Return
  else
    fail "LOG showed no viewer on the second run"
  fi
  sleep 0.5
  on Tekvar key alt+o
else
  fail "no main window on the second run"
fi
wait_program || fail "the second run ended with status $?"
wait "$writer_pid" || fail "the log's writer failed: $(cat "$logs/writer.out")"
writer_pid=
rm -rf "$logs"
part "tekvar.exe under Wine on $display (screenshots in $shots)"

echo "25-windows-qt: $(( $(date +%s) - stage_start )) s in all"
exit "$status"
