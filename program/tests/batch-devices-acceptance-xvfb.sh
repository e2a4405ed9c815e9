#!/usr/bin/env bash
# Runs the batch and devices acceptance under Xvfb as on a user's desktop: another program
# records a series over the batch link, and the perfusion and I/O control windows are worked by
# hand on the simulated board. Keeps the pictures of the batch log window after the remote run,
# of the I/O control window with its settings tab, the perfusion window and the whole screen
# after valve 2 opened, in the folder given (default: ./batch-devices-shots).
set -euo pipefail
QG_SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QG_BUILD_DIR:-$QG_SRC/build}
OUT=$(mkdir -p "${1:-$PWD/batch-devices-shots}" && cd "${1:-$PWD/batch-devices-shots}" && pwd)
export QG_PERFUSION_SHOTS="$OUT" QG_REMOTE_SHOTS="$OUT"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD/qg_program_tests" \
  --gtest_filter='BatchRemoteAcceptance.AnotherProgram*:PerfusionAcceptance.*'
echo "pictures in $OUT"
