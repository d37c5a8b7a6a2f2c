#!/usr/bin/env bash
# Installs what the build and the tests need (on Debian, when missing), configures, builds and runs
# every test; then builds and runs the whole suite again with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan), and runs each fuzz target briefly (build-fuzz, with
# clang). Usage: scripts/test.sh   (ORVENTUP_FUZZ_SECONDS sets the seconds per fuzz target, 20)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev \
    libgmock-dev libbenchmark-dev libncurses-dev srecord tmux nlohmann-json3-dev

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The same suite under the sanitizers: any finding stops the test that made it.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENTUP_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Each fuzz target for a short while, from its seeds and what earlier runs learnt.
FUZZ_JOBS=$jobs scripts/fuzz.sh all "${ORVENTUP_FUZZ_SECONDS:-20}"
