# shellcheck shell=bash
# Sourced by the install tests: fail records a failed check and goes on, expect_eq compares,
# scratch_make NAME makes the test's scratch directory (removed at the end) in $scratch, and
# checks_end ends the test with the count of failed checks.

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}
expect_eq() { # WHAT GOT EXPECTED
    [ "$2" = "$3" ] || fail "$1: got"$'\n'"$2"$'\n'"expected"$'\n'"$3"
}

scratch_make() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/orventup-$1.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
}

checks_end() { # [WHAT]: said before "every check passed"
    if [ $failures -gt 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "${1:+$1: }every check passed"
}
