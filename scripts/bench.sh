#!/usr/bin/env bash
# Builds the benchmarks (in build-bench/, apart from the normal build), runs them all, prints each
# figure beside its target, and writes the results into the marked section of README.md with the
# chart docs/bench/upload_times.svg.
# Usage: scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
install_missing_packages

jobs=$(nproc)
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVENTUP_BENCH=ON
cmake --build build-bench -j "$jobs"

results=build-bench/bench-results.tsv
: > "$results"
for bench in record_check upload_virtual upload_real; do
    echo
    echo "=== bench_$bench"
    "build-bench/bench/bench_$bench" --results="$results"
done

mkdir -p docs/bench
build-bench/bench/bench_report "$results" README.md docs/bench/upload_times.svg \
    docs/bench/upload_times.svg
