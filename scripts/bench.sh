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
for bench in record_check upload_virtual upload_real parallel distance; do
    echo
    echo "=== bench_$bench"
    "build-bench/bench/bench_$bench" --results="$results"
done

# Characters that follow the modem's XOFF through a pseudo-terminal (its own counters).
echo
echo "=== xoff_bench"
build-bench/bench/xoff_bench

# And through ser2net at a distance, in both flow modes: the tests' own measurement (Ser2netXoff,
# which asserts the bound), its printed figures kept as a table.
echo
echo "=== XOFF through ser2net (test_system_alone, Ser2netXoff)"
pattern='^XOFF through ser2net, flow=([a-z]+), at ([0-9]+) bit/s, (.*) each way: at most ([0-9]+) characters after XOFF in [0-9]+ rounds; ([0-9]+) characters a second \(the line carries ([0-9]+)\)'
heads="Flow|bit/s|Delay each way|Most characters after XOFF|Characters a second (the line's)"
build-bench/tests/test_system_alone --gtest_filter='*Ser2netXoff*' | while IFS= read -r line; do
    echo "$line"
    if [[ "$line" =~ $pattern ]]; then
        m=("${BASH_REMATCH[@]}")
        printf 'table\txoff\t3\t%s\t%s|%s|%s|%s|%s (%s)\n' "$heads" "${m[1]}" "${m[2]}" "${m[3]}" \
            "${m[4]}" "${m[5]}" "${m[6]}" >>"$results"
    fi
done

mkdir -p docs/bench
build-bench/bench/bench_report "$results" docs/performance.md docs/bench/upload_times.svg \
    bench/upload_times.svg
