#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's start with a big log, in one run: build/ui/tekvar under Xvfb
# with a window manager, its settings store naming the log as its first log
# file, timed from its start until its main window is shown (the window loads
# the log before it is shown, so that moment is "shown and loaded"). The same
# start with a log of one session is taken off, and what is left is set
# against `wc -l` on the big log; the program's peak resident memory (VmHWM)
# beyond the one-session start is given per session. The runs are interleaved
# (wc -l, one session, big log) over several rounds; times are medians.
# With BENCH_BASE_BUILD_DIR naming a second build (of an older commit, say)
# each round starts that build's program too, so that both are measured in
# the same run on the same log, and the figures of both are given.
#
#   bash bench/run-window-bench.sh [LOG_SIZE_BYTES]
#
# Environment: TEKVAR_BUILD_DIR (default build), BENCH_BASE_BUILD_DIR (none
# by default; its ui/tekvar must be built), BENCH_ROUNDS (default 5),
# BENCH_SHAPE (short or long, default short), BENCH_TMP (where the log and
# the program's home go, default $TMPDIR or /tmp; removed at the end).
# Needs xvfb-run, openbox and xdotool.
set -euo pipefail
# shellcheck source=build-targets.sh
source "$(dirname "$0")/build-targets.sh"

if [ "${1:-}" != --inside ]; then
  for tool in xvfb-run openbox xdotool; do
    command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }
  done
  bench_build tekvar tekvar-loggen
  if [ -n "${BENCH_BASE_BUILD_DIR:-}" ] && [ ! -x "$BENCH_BASE_BUILD_DIR/ui/tekvar" ]; then
    echo "no program at $BENCH_BASE_BUILD_DIR/ui/tekvar" >&2
    exit 1
  fi
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inside "$@"
fi
shift
size=${1:-1073741824}
rounds=${BENCH_ROUNDS:-5}
shape=${BENCH_SHAPE:-short}
program=$build/ui/tekvar
base_program=${BENCH_BASE_BUILD_DIR:+$BENCH_BASE_BUILD_DIR/ui/tekvar}
loggen=$build/bench/generator/tekvar-loggen

tmp=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/tekvar-window-bench.XXXXXX")
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

one=$tmp/one.log
printf '^ 22 Dec 2026 10:00:00 Session started\r\n  22 Dec 2026 10:05:00 Session aborted\r\n' >"$one"
big=$tmp/big.log
echo "generating $big ($size bytes, --shape $shape, seed 1)"
"$loggen" --seed 1 --size "$size" --shape "$shape" "$big"
sessions=$(grep -c '\^' "$big")

# A home of the program's own whose store names `log` as Log0, so that the
# program opens it at start.
home_for() {
  local home=$tmp/home-$1
  mkdir -p "$home/config/Quorvane"
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvane\\Tekvar]\r\n"Log0"="%s"\r\n' "$2" \
    >"$home/config/Quorvane/Tekvar.reg"
  echo "$home"
}
home_one=$(home_for one "$one")
home_big=$(home_for big "$big")

# Starts `program` in `home`, waits until its main window (titled
# "Tekvar"; the progress window has no title of its own) is shown, then
# ends it. Prints "NANOSECONDS VMHWM_KIB", the peak read a moment after the
# window was shown (its first drawing included).
start_once() {
  local program=$1 home=$2 t0 t1 pid w name hwm
  t0=$(date +%s%N)
  HOME=$home XDG_CONFIG_HOME=$home/config "$program" >/dev/null 2>&1 &
  pid=$!
  while :; do
    for w in $(xdotool search --onlyvisible --pid "$pid" --name Tekvar 2>/dev/null); do
      name=$(xdotool getwindowname "$w" 2>/dev/null || true)
      [ "$name" = Tekvar ] && break 2
    done
    kill -0 "$pid" 2>/dev/null || { echo "tekvar ended before its window was shown" >&2; exit 1; }
    if [ $(( $(date +%s%N) - t0 )) -gt 300000000000 ]; then
      kill "$pid"
      echo "tekvar showed no main window within 300 s (a message box?)" >&2
      exit 1
    fi
  done
  t1=$(date +%s%N)
  sleep 0.3
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$((t1 - t0)) $hwm"
}

median() {
  sort -n | awk '{a[NR] = $1} END {printf "%.4f\n", a[int((NR + 1) / 2)] / 1e9}'
}

cat "$big" >/dev/null
builds=new
[ -n "$base_program" ] && builds="base new"
: >"$tmp/wc"
for b in $builds; do : >"$tmp/one-$b"; : >"$tmp/big-$b"; done
for _ in $(seq "$rounds"); do
  t0=$(date +%s%N); wc -l "$big" >/dev/null; t1=$(date +%s%N)
  echo "$((t1 - t0))" >>"$tmp/wc"
  for b in $builds; do
    p=$program
    [ "$b" = base ] && p=$base_program
    start_once "$p" "$home_one" >>"$tmp/one-$b"
    start_once "$p" "$home_big" >>"$tmp/big-$b"
  done
done

wc_s=$(cut -d' ' -f1 "$tmp/wc" | median)
echo "big log: $(stat -c %s "$big") bytes, $sessions sessions ($shape shape); median of $rounds interleaved rounds"
echo "processors this process may use: $(nproc)"
printf 'wc -l on the big log:               %8.3f s\n' "$wc_s"
for b in $builds; do
  if [ -n "$base_program" ]; then
    [ "$b" = base ] && echo "--- base: $base_program" || echo "--- this build: $program"
  fi
  one_s=$(cut -d' ' -f1 "$tmp/one-$b" | median)
  big_s=$(cut -d' ' -f1 "$tmp/big-$b" | median)
  one_kib=$(cut -d' ' -f2 "$tmp/one-$b" | sort -n | tail -1)
  big_kib=$(cut -d' ' -f2 "$tmp/big-$b" | sort -n | tail -1)
  awk -v w="$wc_s" -v o="$one_s" -v b="$big_s" -v ok="$one_kib" -v bk="$big_kib" -v n="$sessions" 'BEGIN {
    printf "start to main window, one session:  %8.3f s   peak %7.1f MiB\n", o, ok / 1024
    printf "start to main window, big log:      %8.3f s   peak %7.1f MiB\n", b, bk / 1024
    printf "big less one session:               %8.3f s   %5.2f x wc -l   %.1f bytes a session beyond the one-session start\n",
           b - o, (b - o) / w, (bk - ok) * 1024 / n }'
done
