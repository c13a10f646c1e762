#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Qt for 64-bit Windows (mingw-w64, shared DLLs) from Debian's own
# qt6-base source package, with the few features the windows need, and
# installs it into a cache folder outside the clone:
#
#   ${XDG_CACHE_HOME:-$HOME/.cache}/tekvar/qt-win/<version>-<hash>
#
# where <hash> is taken over the configure line and the toolchain file, so a
# changed feature set gets a folder of its own. A folder that is there and
# complete (it has its stamp file) is reused as it is. The script prints the
# install folder as its last line and how long each step took.
#
#   scripts/build-qt-win.sh            # build (or reuse) and print the folder
#   scripts/build-qt-win.sh --print    # only print the folder it would use
#
# Settings: TEKVAR_QT_WIN_JOBS (build jobs, default the smaller of nproc and
# 8), TEKVAR_QT_WIN_WORK (the source and build work folder, default a folder
# under the cache that is removed after a good build), TEKVAR_QT_WIN_KEEP=1
# keeps it.
#
# The source comes from Debian's archive with `apt-get source` (dpkg-source
# checks the signed .dsc against the archive's keys). When apt has no deb-src
# entry, one for this Debian release is given to that call alone, with lists
# of its own, so the machine's apt configuration is left as it is.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/tekvar/qt-win
jobs=${TEKVAR_QT_WIN_JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}
print_only=0
[ "${1:-}" = "--print" ] && print_only=1

say() { echo "build-qt-win: $*" >&2; }
step_start=0
step() { step_name=$1; step_start=$(date +%s); say "$step_name ..."; }
step_done() { say "$step_name took $(( $(date +%s) - step_start )) s"; }

# Qt's version is the version of Debian's Qt, whose host tools the cross
# build uses (moc, rcc, uic must match the libraries exactly).
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ -z "$host_version" ]; then
  say "qt6-base-dev is not installed (scripts/deps/base.txt)"
  exit 1
fi
upstream=${host_version%%+*}
upstream=${upstream%%-*}

# The compilers of the thread flavour that has std::thread and the rest.
toolchain_text='# Written by scripts/build-qt-win.sh: the compilers Qt for Windows is built with.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
'

# The smallest Qt the windows and their tests need: Core, Gui, Widgets, Test,
# the windows platform plugin and the offscreen one. Debian's +dfsg source
# has no wintab.h (so no tablet events), and DirectWrite 3 cannot be left in
# without Direct2D (qwindows.dll then fails to link).
configure_args=(
  -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
  -qt-host-path /usr
  -release -shared -nomake examples -nomake tests
  -no-opengl -no-dbus -no-icu -no-zstd -no-pkg-config -no-openssl -no-libjpeg
  -qt-zlib -qt-libpng -qt-harfbuzz -qt-freetype -qt-pcre -qt-doubleconversion
  -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-xml
  -no-feature-concurrent -no-feature-tabletevent
  -no-feature-direct2d -no-feature-directwrite3
)
hash=$( { echo "$host_version"; printf '%s\n' "${configure_args[@]}"; echo "$toolchain_text"; } \
        | sha256sum | cut -c1-12)
prefix="$cache_root/$upstream-$hash"
stamp="$prefix/.tekvar-complete"

if [ "$print_only" = 1 ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$stamp" ]; then
  say "reusing $prefix"
  echo "$prefix"
  exit 0
fi

for tool in x86_64-w64-mingw32-g++-posix cmake ninja dpkg-source apt-get; do
  if ! command -v "$tool" >/dev/null; then
    say "$tool is missing (scripts/install-deps.sh installs scripts/deps/*.txt)"
    exit 1
  fi
done

total_start=$(date +%s)
work=${TEKVAR_QT_WIN_WORK:-$cache_root/work-$upstream-$hash}
rm -rf "$work"
mkdir -p "$work/src"

step "fetching the qt6-base $host_version source"
apt_args=()
if ! grep -rqsE '^[[:space:]]*(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian %s main\n' \
    "$codename" >"$work/sources.list"
  mkdir -p "$work/lists/partial"
  apt_args=(-o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$work/lists")
  apt-get "${apt_args[@]}" update -qq
fi
# Debian's revision exactly, so that the source matches the host tools.
( cd "$work/src" && apt-get "${apt_args[@]}" source -qq "qt6-base=$host_version" ) 2>&1 \
  | grep -v -e '^W: Download is performed unsandboxed' -e '^NOTICE' -e '^Please use' -e '^git clone' \
            -e 'to retrieve the latest' >&2 || true
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
if [ -z "$src" ] || [ ! -x "$src/configure" ]; then
  say "the source was not fetched"
  exit 1
fi
step_done

step "configuring (${#configure_args[@]} options)"
# The toolchain file lives in the install folder: Qt's qt.toolchain.cmake,
# which programs built against this Qt load, names the file used here.
rm -rf "$prefix"
mkdir -p "$prefix"
printf '%s' "$toolchain_text" >"$prefix/mingw-toolchain.cmake"
mkdir -p "$work/build"
( cd "$work/build" && "$src/configure" -prefix "$prefix" "${configure_args[@]}" -- \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-toolchain.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake ) >"$work/configure.log" 2>&1 || {
  tail -40 "$work/configure.log" >&2
  say "configure failed; the whole output is in $work/configure.log"
  exit 1
}
step_done

step "building with $jobs jobs"
cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 || {
  grep -B5 -A15 -m3 -e 'error:' -e 'FAILED' "$work/build.log" >&2 || tail -40 "$work/build.log" >&2
  say "build failed; the whole output is in $work/build.log"
  exit 1
}
step_done

step "installing into $prefix"
cmake --install "$work/build" --strip >"$work/install.log" 2>&1 || {
  tail -20 "$work/install.log" >&2
  exit 1
}
printf '%s\n' "${configure_args[@]}" >"$prefix/configure-options.txt"
step_done

if [ "${TEKVAR_QT_WIN_KEEP:-0}" != 1 ]; then
  rm -rf "$work"
fi
touch "$stamp"
say "Qt $upstream for Windows ready after $(( $(date +%s) - total_start )) s"
echo "$prefix"
