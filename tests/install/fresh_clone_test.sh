#!/usr/bin/env bash
# README's section "Install" as a new user runs it on Debian: from a fresh clone of the source (the
# tree as it stands, its uncommitted changes of tracked files included), the Release build, the
# install into ~/.local and the Debian package; then that build's install and package pass every
# check of install_test.sh (lintian, the same bytes twice, the hardening).
#
# Usage: fresh_clone_test.sh SOURCE_DIR VERSION   (exit status 77: not a git checkout, skipped)
set -euo pipefail
source_dir=$1 version=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

source "$here/checks.sh"

if ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    echo "$source_dir is not a git checkout: there is nothing to clone"
    exit 77
fi
scratch_make fresh-clone
commit=$(git -C "$source_dir" stash create)
[ -n "$commit" ] || commit=$(git -C "$source_dir" rev-parse HEAD)
clone=$scratch/orventup
git clone -q "$source_dir" "$clone"
git -C "$clone" -c advice.detachedHead=false checkout -q "$commit"

# The build shares the machine with others (ctest runs this test alone).
CMAKE_BUILD_PARALLEL_LEVEL=${ORVENTUP_CLONE_JOBS:-6} \
    bash "$here/readme_commands.sh" "$clone/README.md" "$clone" --from-source >"$scratch/readme.out" 2>&1 ||
    fail "README's Install from a fresh clone:"$'\n'"$(tail -40 "$scratch/readme.out")"

build=$clone/build
grep -qx "CMAKE_BUILD_TYPE:STRING=Release" "$build/CMakeCache.txt" ||
    fail "the README's build is not a Release build"
# The package that README installs is the one its build made.
deb=$(grep -o './build/orventup_[^ ]*\.deb' "$clone/README.md" | head -1)
[ -n "$deb" ] || fail "README names no package to install"
[ -f "$clone/$deb" ] || fail "README installs $deb, the build made: $(cd "$build" && ls ./*.deb)"

for how in prefix package; do
    bash "$here/install_test.sh" "$how" "$build" "$version" ||
        fail "the fresh clone's Release build, installed by $how"
done

checks_end "README's Install from a fresh clone"
