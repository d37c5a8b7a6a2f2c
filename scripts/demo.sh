#!/usr/bin/env bash
# Runs a complete firmware upgrade in this terminal against the virtual modem, with sample files
# that the virtual modem writes into a scratch directory. Installs what the build needs (on Debian,
# when missing) and builds what is missing first.
#
# Usage: scripts/demo.sh [program arguments]
#   scripts/demo.sh                       the interactive upgrade: every screen, every prompt
#   scripts/demo.sh noprompt 0x3F8 4      the same without prompts
# The scratch directory is kept, with the files and the reload record ORVENTUP.LOG in it.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$source_dir/build-demo

source scripts/packages.sh
install_missing cmake ninja-build g++ pkg-config libncurses-dev nlohmann-json3-dev nettle-dev

# Only the two programs: the tests are not needed for the demo.
if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DORVENTUP_TESTS=OFF -DORVENTUP_MANUALS=OFF >/dev/null
fi
cmake --build "$build_dir" --target orventup orventup-modem

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orventup-demo.XXXXXX")
# The bootstrap loaders AMD_DS14.S37 and AMD_DP14.S37 and firmware V1.220 for both families; the
# virtual modem has V1.210-V34_DS in its flash.
"$build_dir/src/orventup-modem" --write-samples="$scratch" --sample-records=600 --samples-only

cd "$scratch"
status=0
"$build_dir/src/orventup" --com1=virtual "$@" || status=$?
echo "orventup ended with exit status $status; its files are in $scratch"
exit "$status"
