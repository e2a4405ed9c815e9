#!/usr/bin/env bash
# Records, analyses and exports a series under Xvfb as on a user's desktop (the start-up test
# of recording to export), and keeps the pictures of the layout windows, the analysis editor
# and the whole screen after sweeps 5 and 10 in the folder given (default: ./export-shots).
set -euo pipefail
QG_SRC=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${QG_BUILD_DIR:-$QG_SRC/build}
OUT=$(mkdir -p "${1:-$PWD/export-shots}" && cd "${1:-$PWD/export-shots}" && pwd)
export QG_ACCEPT_EXPORT_SHOTS="$OUT"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD/qg_program_tests" \
  --gtest_filter='AnalysisExportAcceptance.*'
echo "pictures in $OUT"
