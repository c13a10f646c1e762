#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop stage: the real program under Xvfb with a real window manager
# (openbox), looked at from outside through screen dumps:
#   - during the load of a large generated log the progress window shows its
#     pie (the program is stopped with SIGSTOP while it is dumped: it handles
#     no events during a load, so nothing else could look at it then);
#   - the main window's frame stands at 196,137;
#   - the title row is bold and no text of the grid in view is cut; every cell
#     of the log, measured in the grid's registered face, fits its column;
#   - the About window, the viewer and the setup dialog open at their places.
# The screen is read from Xvfb's own framebuffer file (-fbdir), which is what
# the screen shows: a window dump through the server can show a window's
# kept contents where the screen does not. Every dump is kept as a PNG in
# $TEKVAR_DESKTOP_SHOTS (default build/desktop-shots) to look at. HOME and
# XDG_CONFIG_HOME are a temporary folder. Needs the native build
# (scripts/build.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${TEKVAR_BUILD_DIR:-$top/build}
shots=${TEKVAR_DESKTOP_SHOTS:-$build/desktop-shots}
log_bytes=${TEKVAR_DESKTOP_LOG_BYTES:-1000000000}

for tool in Xvfb openbox xdotool xwininfo xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "15-desktop: $tool is missing (scripts/install-deps.sh installs scripts/deps/desktop.txt)" >&2
    exit 1
  fi
done
tekvar="$build/ui/tekvar"
check="$build/ui/tests/tekvar-desktop-check"
loggen="$build/bench/generator/tekvar-loggen"
for f in "$tekvar" "$check" "$loggen"; do
  if [ ! -x "$f" ]; then
    echo "15-desktop: $f is missing (run scripts/build.sh)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tekvar-desktop.XXXXXX")
xvfb_pid=
wm_pid=
app_pid=
cleanup() {
  for p in $app_pid $wm_pid $xvfb_pid; do
    kill -CONT "$p" 2>/dev/null || true
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME/Quorvane" "$shots"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR
export QT_QPA_PLATFORM=xcb LC_ALL=C

# A display of our own and the window manager on it.
mkdir -p "$work/fb"
exec 3>"$work/display"
Xvfb -displayfd 3 -fbdir "$work/fb" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$work/display")"
export DISPLAY
mkdir -p "$work/wm-home"
HOME="$work/wm-home" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "15-desktop: openbox did not start" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

failures=0
fail() {
  echo "15-desktop: FAILED: $*" >&2
  failures=$((failures + 1))
}

# The store: one log file, listed as the program lists it.
"$loggen" --seed 5 --size "$log_bytes" "$work/big.log"
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Tekvar]\r\n"Log0"="%s"\r\n' "$work/big.log" \
  >"$XDG_CONFIG_HOME/Quorvane/Tekvar.reg"

# The screen as it stands, in the window dump format (XWD).
screen_dump() {
  cp "$work/fb/Xvfb_screen0" "$1"
}
# Place of a client window on the screen: X Y.
place_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}'
}
# Frame of a client window: its place less the frame extents openbox set.
frame_of() {
  local x y ext
  x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
  ext=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r left _ topx _ <<<"${ext:-0,0,0,0}"
  echo "$((x - left)),$((y - topx))"
}
# Waits for a visible window of the program whose client area is W x H (the
# title alone does not tell: a window without one shows the program's name).
window_sized() {
  local w size tries=${3:-300}
  for _ in $(seq 1 "$tries"); do
    for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true); do
      size=$(xwininfo -id "$w" 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w"x"h}')
      [ "$size" = "$1x$2" ] && { echo "$w"; return 0; }
    done
    sleep 0.01
  done
  return 1
}
window_named() {  # waits for a visible window of the program with that title
  local w
  for _ in $(seq 1 300); do
    w=$(xdotool search --all --onlyvisible --pid "$app_pid" --name "^$1\$" 2>/dev/null | head -n1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.05
  done
  return 1
}

# The load: find the progress window, stop the program, dump it, go on. A
# dump before the first drawing is taken again a moment later.
"$tekvar" >"$work/tekvar.out" 2>&1 &
app_pid=$!
gauge=$(window_sized 113 63 3000 || true)
pie=no
if [ -z "$gauge" ]; then
  fail "no progress window came up"
else
  geometry=$(xwininfo -id "$gauge" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2} END{print x","y" "w"x"h}')
  echo "15-desktop: progress window $geometry"
  [ "$geometry" = "347,255 113x63" ] || fail "progress window at $geometry, not 347,255 113x63"
  for try in 1 2 3 4 5; do
    sleep 0.05
    kill -STOP "$app_pid"
    screen_dump "$work/gauge.xwd"
    # shellcheck disable=SC2046
    if "$check" gauge "$work/gauge.xwd" "$shots/progress-window.png" $(place_of "$gauge"); then
      pie=yes
    fi
    kill -CONT "$app_pid"
    [ "$pie" = yes ] && break
    xwininfo -id "$gauge" >/dev/null 2>&1 || break  # the load has ended
  done
  [ "$pie" = yes ] || fail "the progress window never showed its pie (dumps in $shots/progress-window.png)"
fi

main=$(window_sized 414 298 3000) || { fail "the main window did not come up"; main=; }
if [ -n "$main" ]; then
  sleep 0.5
  place=$(frame_of "$main")
  echo "15-desktop: main window frame at $place"
  [ "$place" = "196,137" ] || fail "main window frame at $place, not 196,137"
  screen_dump "$work/screen.xwd"
  # shellcheck disable=SC2046
  "$check" grid "$work/screen.xwd" "$shots/main-window.png" $(place_of "$main") || fail "the grid as shown"
  "$check" png "$work/screen.xwd" "$shots/screen-main.png"

  # Each of the other windows: a click on the main window opens it; it must
  # come up with its frame at its place; it is dumped with the screen and
  # closed by a click at X,Y of its own (a negative Y counts from its bottom).
  # Arguments: what, how to find it (a title, or WxH), the click on the main
  # window, the place, the shot's name, the closing click.
  other_window() {
    local what=$1 find=$2 open_x=$3 open_y=$4 place_want=$5 shot=$6 close_x=$7 close_y=$8 win place h
    xdotool windowactivate --sync "$main" 2>/dev/null || true
    xdotool mousemove --window "$main" "$open_x" "$open_y" click 1 || true
    if [[ $find == *x* ]]; then win=$(window_sized "${find%x*}" "${find#*x}") || win=
    else win=$(window_named "$find") || win=
    fi
    if [ -z "$win" ]; then
      fail "the $what did not come up"
      return
    fi
    sleep 0.3
    place=$(frame_of "$win")
    echo "15-desktop: $what frame at $place"
    [ "$place" = "$place_want" ] || fail "$what frame at $place, not $place_want"
    screen_dump "$work/screen.xwd"
    "$check" png "$work/screen.xwd" "$shots/$shot"
    if [ "$close_y" -lt 0 ]; then
      h=$(xwininfo -id "$win" | awk '/Height:/{print $2}')
      close_y=$((h + close_y))
    fi
    xdotool mousemove --window "$win" "$close_x" "$close_y" click 1 || true
    sleep 0.3
  }
  other_window "About window" 373x91 20 283 222,202 screen-about.png 309 67    # the picture; Close
  other_window viewer Log 296 282 167,154 screen-viewer.png 245 -12            # LOG; CLOSE
  other_window "setup dialog" 322x137 217 282 246,187 screen-setup.png 268 116 # Setup; Cancel
fi
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=
if grep -q . "$work/tekvar.out"; then
  grep -v 'XDG_RUNTIME_DIR' "$work/tekvar.out" | sed 's/^/15-desktop: tekvar said: /' >&2 || true
fi

# Every cell of the same log in the registered face, in the real windows.
"$check" cells || fail "cells of the grid wider than their columns"

if [ -e "$HOME/.config/QtProject.conf" ] || [ "$(find "$HOME" -type f ! -name 'Tekvar.reg*' | wc -l)" -ne 0 ]; then
  fail "files written besides the store: $(find "$HOME" -type f ! -name 'Tekvar.reg*' | tr '\n' ' ')"
fi
echo "15-desktop: window dumps in $shots"
if [ "$failures" -ne 0 ]; then
  echo "15-desktop: $failures checks failed" >&2
  exit 1
fi
echo "15-desktop: all checks passed"
