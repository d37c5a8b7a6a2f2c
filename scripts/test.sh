#!/usr/bin/env bash
# Installs what the build and the tests need (on Debian, when missing), configures, builds and runs
# every test, and builds the benchmarks (running none); builds README's Release build with warnings
# as errors (build-release, no tests); then builds and runs the whole suite again
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), and runs each fuzz target
# briefly (build-fuzz, with clang). Usage: scripts/test.sh   (ORVENTUP_FUZZ_SECONDS sets the seconds per fuzz target, 20;
# ORVENTUP_SKIP_LONG_SWEEP=1 leaves out the long cut sweep, a few minutes of CPU)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev \
    libgmock-dev libbenchmark-dev libncurses-dev nlohmann-json3-dev nettle-dev srecord tmux scdoc \
    dpkg-dev man-db lintian git ser2net

jobs=$(nproc)
# The benchmarks are built with the suite, so that one that no longer builds fails the run;
# scripts/bench.sh runs them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENTUP_WERROR=ON \
    -DORVENTUP_BENCHMARKS=ON
cmake --build build -j "$jobs"
# README's Release build (-O3, where GCC warns of things the other builds do not), with warnings
# as errors: built only, its programs without the tests, to keep the run short.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVENTUP_WERROR=ON \
    -DORVENTUP_TESTS=OFF
cmake --build build-release -j "$jobs"
# The long cut sweep (a larger firmware cut at every record) only here, not under the sanitizers.
long_sweep=1
if [ "${ORVENTUP_SKIP_LONG_SWEEP:-0}" = 1 ]; then long_sweep=0; fi
# The cases that wait in real time (labels real_time and terminal: real processes,
# pseudo-terminals, tmux, the station) may miss a deadline on a machine loaded past its cores, so
# such a case runs again once before it fails the run; its first failure stays in the output. The
# others run in virtual time, where a second run could only hide a fault: they run once.
# Those cases mostly wait (for a modem, a server, a terminal), so they run two to a core; the
# measurements that need the machine to themselves run alone whatever the count (tests/*/alone).
real_time='real_time|terminal'
suite() {
    local failed=0
    "$@" -j "$jobs" -LE "$real_time" || failed=1
    "$@" -j "$((2 * jobs))" -L "$real_time" --repeat until-pass:2 || failed=1
    return "$failed"
}
ORVENTUP_LONG_SWEEP=$long_sweep suite ctest --test-dir build --output-on-failure

# The same suite under the sanitizers: any finding stops the test that made it.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENTUP_WERROR=ON -DORVENTUP_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" \
    ORVENTUP_LONG_SWEEP=0 suite ctest --test-dir build-asan --output-on-failure

# Each fuzz target for a short while, from its seeds and what earlier runs learnt.
FUZZ_JOBS=$jobs scripts/fuzz.sh all "${ORVENTUP_FUZZ_SECONDS:-20}"
