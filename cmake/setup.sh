#!/usr/bin/env bash
# Shared by run.sh and test.sh: install what is missing, then configure and build.
# Usage: source cmake/setup.sh; qg_install [cmake options...]; qg_build <build-dir> [cmake options...]
set -euo pipefail

QG_PACKAGES=(cmake g++ make ninja-build ccache lld pkg-config qtbase5-dev qtbase5-dev-tools zlib1g-dev
             libgtest-dev libgmock-dev googletest libbenchmark-dev xvfb xauth
             libusb-1.0-0-dev umockdev libumockdev-dev
             python3 python3-numpy python3-scipy python3-igor)
# The printer's tests read their PDF pages with pdftotext and pdftoppm.
QG_PACKAGES+=(poppler-utils)
# The window arrangement's tests place the windows under a window manager as well as without one.
QG_PACKAGES+=(openbox)

# Usage: qg_install [cmake options...]: the options of the first configure, which may ask for more.
qg_install() {
  local missing=() packages=("${QG_PACKAGES[@]}")
  # The numerics benchmark measures the FFT against FFTW; only the benchmarks link it.
  [[ " $* " == *" -DQG_BENCH=ON "* ]] && packages+=(libfftw3-dev)
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
      if ! command -v sudo >/dev/null 2>&1; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them as root (apt-get install ...) or install sudo, then run again." >&2
        return 1
      fi
      sudo="sudo"
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

qg_build() {
  local dir=$1; shift
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  export CCACHE_BASEDIR="$QG_SRC"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    # Ninja starts a target's compiles before the targets it links are linked, and checks what
    # changed faster than make; a generator given on the command line wins.
    local generator=()
    if command -v ninja >/dev/null 2>&1 && [[ " $* " != *" -G"* ]]; then
      generator=(-G Ninja)
    fi
    cmake -S "$QG_SRC" -B "$dir" "${generator[@]}" "$@"
  fi
  cmake --build "$dir" -j "$jobs"
}
