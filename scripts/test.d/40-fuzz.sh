#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Each fuzz target for a short fixed time on its kept corpus (about a minute
# in all), built with clang, libFuzzer, ASan and UBSan into build-fuzz/.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exec bash "$top/tests/fuzz/run.sh" "${TEKVAR_FUZZ_SECONDS:-15}"
