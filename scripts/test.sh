#!/usr/bin/env bash
# Installs what the build and the tests need (on Debian, when missing), configures, builds and runs
# every test. Usage: scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
    libncurses-dev srecord tmux

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
