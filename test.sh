#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Exit code = result.
set -euo pipefail
QG_SRC=$(cd "$(dirname "$0")" && pwd)
source "$QG_SRC/cmake/setup.sh"
qg_install "$@"
BUILD=${QG_BUILD_DIR:-$QG_SRC/build}
qg_build "$BUILD" "$@"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
# Two tests more than cores: many tests spend part of their time waiting on a simulated board that
# runs in real time, and the extra two keep the cores busy meanwhile.
JOBS=$(( $(nproc 2>/dev/null || echo 2) + 2 ))
ctest --output-on-failure -j "$JOBS" --timeout 300
