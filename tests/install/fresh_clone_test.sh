#!/usr/bin/env bash
# README's section "Install" as a new user runs it on Debian: from a fresh clone of the source (the
# tree as it stands, its uncommitted changes of tracked files included), the Release build, the
# install into ~/.local and the Debian package; then that build's install and package pass every
# check of install_test.sh (lintian, the same bytes twice, the hardening). A second build of the
# same commit on another day (a clock three days on, as SOURCE_DATE_EPOCH in the environment of
# its build and cpack: what scdoc and cpack would take for the day) makes the same package, whose
# manual pages bear the commit's date.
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
jobs=${ORVENTUP_CLONE_JOBS:-6}
CMAKE_BUILD_PARALLEL_LEVEL=$jobs env -u SOURCE_DATE_EPOCH \
    bash "$here/readme_commands.sh" "$clone/README.md" "$clone" --from-source >"$scratch/readme.out" 2>&1 ||
    fail "README's Install from a fresh clone:"$'\n'"$(tail -40 "$scratch/readme.out")"

build=$clone/build
grep -qx "CMAKE_BUILD_TYPE:STRING=Release" "$build/CMakeCache.txt" ||
    fail "the README's build is not a Release build"
# The package that README installs is the one its build made.
deb=$(grep -o './build/orventup_[^ ]*\.deb' "$clone/README.md" | head -1)
[ -n "$deb" ] || fail "README names no package to install"
[ -f "$clone/$deb" ] || fail "README installs $deb, the build made: $(cd "$build" && ls ./*.deb)"

# The same commit built again three days later: the same package, byte for byte.
again=$clone/build-again
later=$(($(date +%s) + 3 * 86400))
{
    env -u SOURCE_DATE_EPOCH cmake -S "$clone" -B "$again" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DORVENTUP_TESTS=OFF &&
        SOURCE_DATE_EPOCH=$later cmake --build "$again" -j "$jobs" &&
        (cd "$again" && SOURCE_DATE_EPOCH=$later cpack -G DEB)
} >"$scratch/again.out" 2>&1 || fail "the second build:"$'\n'"$(tail -20 "$scratch/again.out")"
cmp -s "$clone/$deb" "$again/${deb##*/}" ||
    fail "two builds of one commit on two days made different packages"
commit_day=$(TZ=UTC git -C "$clone" log -1 --format=%cd --date=format-local:%Y-%m-%d)
page_date=$(gzip -dc "$again/man/orventup.1.gz" | sed -n 's/^\.TH "orventup" "1" "\([^"]*\)".*/\1/p')
expect_eq "the date of the manual page" "$page_date" "$commit_day"

for how in prefix package; do
    bash "$here/install_test.sh" "$how" "$build" "$version" ||
        fail "the fresh clone's Release build, installed by $how"
done

checks_end "README's Install from a fresh clone"
