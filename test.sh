#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Exit code = result.
set -euo pipefail
QG_SRC=$(cd "$(dirname "$0")" && pwd)
source "$QG_SRC/cmake/setup.sh"
qg_install
BUILD=${QG_BUILD_DIR:-$QG_SRC/build}
qg_build "$BUILD" "$@"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" --timeout 300
