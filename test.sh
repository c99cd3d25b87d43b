#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Exits non-zero on any failure.
# BUILD_DIR (default build) is the build folder, JOBS the parallel jobs; arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")"

# libexpat1-dev and libssl-dev are the yardsticks of the benchmarks as well.
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libssl-dev libexpat1-dev qt6-base-dev
  qt6-translations-l10n xvfb valgrind lrzsz tftpd-hpa tftp-hpa)
source .ci/install-missing
install_missing "${packages[@]}"

build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja "${launcher[@]}" "$@"
cmake --build "$build" -j "$jobs"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs"
