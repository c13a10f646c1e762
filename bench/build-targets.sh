# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the bench scripts: `top` (the tree), `build` (TEKVAR_BUILD_DIR,
# default build/) and bench_build TARGET..., which configures the build tree
# first when it has never been configured (RelWithDebInfo, Ninja) and then
# builds the targets the script runs.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TEKVAR_BUILD_DIR:-$top/build}

bench_build() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target "$@" >/dev/null
}
