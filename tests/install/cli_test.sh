#!/usr/bin/env bash
# What the commands say about themselves: --version, --help and -h on one screen that names every
# host option and the manual, `orventup help` byte for byte as the program has always printed it,
# and orventup-modem's --version.
#
# Usage: cli_test.sh ORVENTUP ORVENTUP_MODEM VERSION PROGRAM_HELP_FILE
set -euo pipefail
orventup=$1 modem=$2 version=$3 program_help=$4

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch_make cli
cd "$scratch"

# Each of these ends at once with status 0 and says nothing on standard error.
for args in "--version" "--help" "-h" "help" "--help-host"; do
    status=0
    # shellcheck disable=SC2086
    "$orventup" $args >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    [ $status = 0 ] || fail "orventup $args: exit status $status"
    [ ! -s "$scratch/err" ] || fail "orventup $args wrote to standard error: $(cat "$scratch/err")"
    cp "$scratch/out" "$scratch/out$args"
done

[ "$(cat "$scratch/out--version")" = "orventup $version"$'\n'"Modem Flash Firmware Update Program Version 1.00  4/26/95" ] ||
    fail "orventup --version: $(cat "$scratch/out--version")"

help=$scratch/out--help
cmp -s "$help" "$scratch/out-h" || fail "-h differs from --help"
lines=$(wc -l <"$help")
[ "$lines" -le 24 ] || fail "--help takes $lines lines, more than a screen"
wide=$(awk 'length($0) > 80' "$help")
[ -z "$wide" ] || fail "--help is wider than 80 columns: $wide"
grep -q "man orventup" "$help" || fail "--help does not point to man orventup"
for word in noprompt loop LOG mono color 0x3F8 0x2E8; do
    grep -q -- "$word" "$help" || fail "--help does not name $word"
done
# Every host option that --help-host lists is named on the one screen.
# (--comN there stands for the four ports, --com1 to --com4.)
options=$(grep -o '^  --[a-zA-Z0-9-]*' "$scratch/out--help-host" | sed 's/^  //' |
    sed 's/^--comN$/--com1 --com2 --com3 --com4/' || true)
[ -n "$options" ] || fail "--help-host lists no option"
for option in $options; do
    grep -q -- "$option\\b" "$help" || fail "--help does not name $option"
done

cmp -s "$scratch/outhelp" "$program_help" || fail "orventup help is not the program's own usage:"$'\n'"$(diff "$program_help" "$scratch/outhelp")"

[ "$("$modem" --version)" = "orventup-modem $version" ] || fail "orventup-modem --version"
# The text is taken whole first: grep -q ends at its match, and with pipefail the writer's
# SIGPIPE would fail the check.
modem_help=$("$modem" --help)
wide=$(awk 'length($0) > 80' <<<"$modem_help")
[ -z "$wide" ] || fail "orventup-modem --help is wider than 80 columns: $wide"

checks_end
