#!/usr/bin/env bash
# Installs what is missing, builds and starts Quellograph; the hardware is chosen in its start-up
# dialog ("Simulate Amplifier" runs it without hardware, on demo data).
set -euo pipefail
QG_SRC=$(cd "$(dirname "$0")" && pwd)
source "$QG_SRC/cmake/setup.sh"
qg_install
BUILD=${QG_BUILD_DIR:-$QG_SRC/build}
qg_build "$BUILD"
if [ -x "$BUILD/Quellograph" ]; then
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: start Quellograph from a desktop session (or under xvfb-run)." >&2
    exit 1
  fi
  exec "$BUILD/Quellograph" "$@"
fi
echo "Everything is built; the program Quellograph itself is not there yet."
