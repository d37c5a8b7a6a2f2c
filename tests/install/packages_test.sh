#!/usr/bin/env bash
# scripts/packages.sh, which the test and demo scripts use: it looks for each package's command or
# pkg-config library, installs with apt only what is missing and only on Debian, and elsewhere
# names what is missing and stops.
#
# Usage: packages_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch_make packages
# apt-get and sudo as stand-ins that only record what they were asked.
mkdir "$scratch/bin"
printf '#!/bin/sh\necho "apt-get $*" >>"%s/apt.log"\n' "$scratch" >"$scratch/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$scratch/bin/sudo"
chmod +x "$scratch/bin/apt-get" "$scratch/bin/sudo"

# run yes|no PATH PACKAGE...: install_missing on Debian or on another system, in a shell of its own.
run() {
    local debian=$1 path=$2
    shift 2
    (
        source "$source_dir/scripts/packages.sh"
        if [ "$debian" = yes ]; then is_debian() { return 0; }; else is_debian() { return 1; }; fi
        PATH=$path
        install_missing "$@"
        echo "went on"
    ) 2>&1
}

# Everything there: nothing installed, the script goes on.
: >"$scratch/apt.log"
out=$(run yes "$scratch/bin:$PATH" cmake pkg-config libncurses-dev)
[ "$out" = "went on" ] || fail "with everything there: $out"
[ ! -s "$scratch/apt.log" ] || fail "apt-get was called with everything there: $(cat "$scratch/apt.log")"

# On Debian only the missing package is installed.
out=$(run yes "$scratch/bin:$PATH" cmake orventup-no-such-package libncurses-dev)
grep -q "apt-get install -y -qq orventup-no-such-package$" "$scratch/apt.log" ||
    fail "apt-get was not asked for exactly the missing package: $(cat "$scratch/apt.log")"

# Elsewhere: what is missing is named, with its Debian package, and the script stops.
: >"$scratch/apt.log"
status=0
out=$(run no "$scratch/bin" cmake libgtest-dev srecord) || status=$?
[ $status = 1 ] || fail "off Debian with tools missing: exit status $status"
for text in "the command cmake (Debian package cmake)" \
    "a library that pkg-config knows as gtest (Debian package libgtest-dev)" \
    "the command srec_cat (Debian package srecord)"; do
    grep -qF "$text" <<<"$out" || fail "off Debian, the message does not say: $text"$'\n'"$out"
done
[[ $out != *"went on"* ]] || fail "off Debian the script went on with tools missing"
[ ! -s "$scratch/apt.log" ] || fail "apt-get was called off Debian"

# The scripts no longer need dpkg-query to find out.
if grep -n "dpkg-query" "$source_dir/scripts/test.sh" "$source_dir/scripts/demo.sh"; then
    fail "the scripts ask dpkg-query"
fi

checks_end
