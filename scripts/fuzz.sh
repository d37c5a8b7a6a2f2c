#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build-fuzz and runs one of them, or all, for the given number of seconds each.
#   scripts/fuzz.sh TARGET SECONDS      a target by name (srecord, path, log_replay, ...)
#   scripts/fuzz.sh all SECONDS         every target, FUZZ_JOBS of them at a time (default: the
#                                       number of cores)
#   scripts/fuzz.sh list                the names of the targets
# The seeds in fuzz/corpus/TARGET are read, never written: what a run learns goes to
# build-fuzz/corpus/TARGET and is read again by the next run. A finding is kept under
# fuzz/findings/TARGET/ and makes the script fail. Each run's output is build-fuzz/logs/TARGET.log.
set -euo pipefail
cd "$(dirname "$0")/.."

# Absolute paths: some targets work in a scratch directory of their own.
root=$(pwd)
build=$root/build-fuzz
targets=()
for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
done

usage() {
    echo "usage: scripts/fuzz.sh TARGET|all SECONDS, or scripts/fuzz.sh list" >&2
    echo "targets: ${targets[*]}" >&2
    exit 2
}

[ $# -ge 1 ] || usage
if [ "$1" = list ]; then
    printf '%s\n' "${targets[@]}"
    exit 0
fi
[ $# -eq 2 ] || usage
what=$1
seconds=$2
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
if [ "$what" = all ]; then
    chosen=("${targets[@]}")
else
    [[ " ${targets[*]} " == *" $what "* ]] || usage
    chosen=("$what")
fi

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target "${chosen[@]/#/fuzz_}"

# ASan's quarantine of freed memory is kept small: several targets may run side by side.
export ASAN_OPTIONS="quarantine_size_mb=64:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"

run_target() {
    local name=$1
    local work="$build/corpus/$name" findings="$root/fuzz/findings/$name"
    local log="$build/logs/$name.log"
    local dict=()
    mkdir -p "$work" "$findings" "$build/logs"
    [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="$root/fuzz/dict/$name.dict")
    # A hang shows as a run of one input longer than -timeout seconds.
    if "$build/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
        "$work" "$root/fuzz/corpus/$name" >"$log" 2>&1; then
        status=ok
    else
        status=FINDING
    fi
    local runs coverage
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    printf '%-14s %-8s %10s runs in %ss, coverage %s, corpus %s\n' "$name" "$status" \
        "${runs:-?}" "$seconds" "${coverage:-?}" "$(find "$work" -type f | wc -l)"
    [ "$status" = ok ]
}

jobs=${FUZZ_JOBS:-$(nproc)}
failed=0
running=0
for name in "${chosen[@]}"; do
    run_target "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
if [ "$failed" -ne 0 ]; then
    echo "fuzzing found something: see fuzz/findings/ and build-fuzz/logs/" >&2
    exit 1
fi
