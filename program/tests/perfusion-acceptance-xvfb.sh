#!/usr/bin/env bash
# Works the perfusion and I/O control windows by hand on the simulated board under Xvfb, as on a
# user's desktop (the start-up test of the hand-operated road), and keeps the pictures of the
# I/O control window with its settings tab, the perfusion window and the whole screen after
# valve 2 opened in the folder given (default: ./perfusion-shots).
set -euo pipefail
QG_SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QG_BUILD_DIR:-$QG_SRC/build}
OUT=$(mkdir -p "${1:-$PWD/perfusion-shots}" && cd "${1:-$PWD/perfusion-shots}" && pwd)
export QG_PERFUSION_SHOTS="$OUT"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD/qg_program_tests" \
  --gtest_filter='PerfusionAcceptance.*'
echo "pictures in $OUT"
