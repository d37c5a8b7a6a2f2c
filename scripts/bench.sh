#!/usr/bin/env bash
# Builds the benchmarks (in build-bench/, apart from the normal build), runs them all, prints each
# figure beside its target, and writes the results into the marked section of docs/performance.md
# with the chart docs/bench/upload_times.svg.
# Usage: scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
install_missing cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
    libncurses-dev srecord nlohmann-json3-dev ser2net

jobs=$(nproc)
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENTUP_BENCHMARKS=ON
cmake --build build-bench -j "$jobs"

results=build-bench/bench-results.tsv
: > "$results"
for bench in record_check upload_virtual upload_real parallel; do
    echo
    echo "=== bench_$bench"
    "build-bench/bench/bench_$bench" --results="$results"
done

# Characters that follow the modem's XOFF through a pseudo-terminal (its own counters).
echo
echo "=== xoff_bench"
build-bench/bench/xoff_bench

mkdir -p docs/bench
build-bench/bench/bench_report "$results" docs/performance.md docs/bench/upload_times.svg \
    bench/upload_times.svg
