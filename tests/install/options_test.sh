#!/usr/bin/env bash
# The three commands read their options alike: -h and --help give the usage, --version the
# version, --opt VALUE is --opt=VALUE, "--" ends the options, and a refused option is exit status 2
# with one line that names it and points to --help. One table, each row run for every command
# that it names.
#
# Usage: options_test.sh BIN_DIR VERSION   (BIN_DIR holds orventup, orventup-modem, orventup-station)
set -euo pipefail
bin=$1 version=$2

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
scratch_make options
cd "$scratch"

# Runs COMMAND ARGS... in the scratch directory, without a terminal: $status, $out, $err.
run() {
    status=0
    "$bin/$1" "${@:2}" >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    out=$(cat "$scratch/out") err=$(cat "$scratch/err")
}

# Row: COMMANDS | ARGS | STATUS | STDOUT | STDERR, where STDOUT and STDERR are bash patterns
# (@ stands for the command's name, @V for the version) and "" means empty.
rows=(
    "* | -h | 0 | Usage: @ * | "
    "* | --help | 0 | Usage: @ * | "
    "* | --version | 0 | @ @V* | "
    "* | --version -- --bogus | 0 | @ @V* | "
    "* | --bogus | 2 | | @: unknown option '--bogus' (see @ --help)"
    "* | --bogus=1 | 2 | | @: unknown option '--bogus' (see @ --help)"
    "* | -x | 2 | | @: unknown option '-x' (see @ --help)"
    "* | --help=yes | 2 | | @: option '--help' takes no value (see @ --help)"
    "* | --version --version | 2 | | @: option '--version' given twice (see @ --help)"
    # A value after a blank is the value, as after "=".
    "orventup | --screen-log $scratch/none/x | 2 | | @: --screen-log: $scratch/none/x: No such file or directory"
    "orventup | --screen-log=$scratch/none/x | 2 | | @: --screen-log: $scratch/none/x: No such file or directory"
    "orventup | --report $scratch/none/r | 2 | | @: --report: $scratch/none/r: No such file or directory"
    "orventup | --com1 virtual:nosuch | 2 | | @: --com1: unknown virtual modem setting 'nosuch'"
    "orventup | --screen-log | 2 | | @: option '--screen-log' needs a value (see @ --help)"
    "orventup | --report= | 2 | | @: option '--report' needs a value (see @ --help)"
    "orventup | --com1=virtual --com1=virtual | 2 | | @: option '--com1' given twice (see @ --help)"
    # After "--" every word is the program's, host option or not.
    "orventup | --com1=virtual -- --com1=virtual | 1 | *ORVENTUP Illegal Parameter: '--com1=virtual'* | "
    "orventup-modem | --sample-records 1 | 2 | | @: --sample-records: 2 or more records (see @ --help)"
    "orventup-modem | --maxspeed fast | 2 | | @: --maxspeed: bad value in virtual modem setting 'maxspeed=fast' (see @ --help)"
    "orventup-modem | --link | 2 | | @: option '--link' needs a value (see @ --help)"
    "orventup-modem | --link=a --link b | 2 | | @: option '--link' given twice (see @ --help)"
    "orventup-modem | -- --maxspeed=fast | 2 | | @: unknown virtual modem setting '--maxspeed=fast' (see @ --help)"
    "orventup-station | --wait soon virtual | 2 | | @: --wait: needs seconds (1 to 3600)"
    "orventup-station | --firmware-dir $scratch/none virtual | 2 | | @: no firmware directory $scratch/none"
    "orventup-station | --loop --loop | 2 | | @: option '--loop' given twice (see @ --help)"
    "orventup-station | --report | 2 | | @: option '--report' needs a value (see @ --help)"
    "orventup-station | -- virtual | 2 | | @: no devices given (see @ --help)"
)

trim() {
    local text=$1
    text=${text#"${text%%[![:space:]]*}"}
    printf '%s' "${text%"${text##*[![:space:]]}"}"
}

for row in "${rows[@]}"; do
    IFS='|' read -r commands args want_status want_out want_err <<<"$row"
    commands=$(trim "$commands") args=$(trim "$args") want_status=$(trim "$want_status")
    want_out=$(trim "$want_out") want_err=$(trim "$want_err")
    [ "$commands" = "*" ] && commands="orventup orventup-modem orventup-station"
    for command in $commands; do
        out_pattern=${want_out//@V/$version} err_pattern=${want_err//@V/$version}
        out_pattern=${out_pattern//@/$command} err_pattern=${err_pattern//@/$command}
        # shellcheck disable=SC2086
        run "$command" $args
        what="$command $args"
        [ "$status" = "$want_status" ] || fail "$what: exit status $status, not $want_status ($err)"
        # shellcheck disable=SC2053
        [[ $out == $out_pattern ]] || fail "$what: standard output:"$'\n'"$out"$'\n'"not"$'\n'"$out_pattern"
        # shellcheck disable=SC2053
        [[ $err == $err_pattern ]] || fail "$what: standard error:"$'\n'"$err"$'\n'"not"$'\n'"$err_pattern"
    done
done

# -h is --help, byte for byte; each --help fits 80 columns and names -h and --version.
for command in orventup orventup-modem orventup-station; do
    run "$command" --help
    help=$out
    run "$command" -h
    expect_eq "$command -h" "$out" "$help"
    wide=$(awk 'length($0) > 80' <<<"$help")
    [ -z "$wide" ] || fail "$command --help is wider than 80 columns: $wide"
    [[ $help == *"-h"* && $help == *"--version"* ]] || fail "$command --help names no -h or --version"
done

# --list-ports: the two commands that name a device list this machine's serial ports alike, at
# least one line, and end with status 0 (each line's content: tests/pc/serial_ports_test.cpp).
run orventup --list-ports
ports=$out
expect_eq "orventup --list-ports: exit status" "$status" 0
[ -n "$ports" ] && [ -z "$err" ] || fail "orventup --list-ports: nothing listed, or: $err"
run orventup-station --list-ports
expect_eq "orventup-station --list-ports: exit status" "$status" 0
expect_eq "orventup-station --list-ports" "$out" "$ports"

# --opt VALUE does what --opt=VALUE does.
mkdir blank equals
run orventup-modem --write-samples blank --sample-version V1.230-V34_DS --samples-only
run orventup-modem --write-samples=equals --sample-version=V1.230-V34_DS --samples-only
expect_eq "the samples of --write-samples DIR" "$(ls blank)" "$(ls equals)"
[ -f blank/V34123DS.S37 ] || fail "--sample-version TEXT wrote no V34123DS.S37: $(ls blank)"

# The modem's firmware version is --fwversion; the old --version=TEXT is still taken, with a word.
run orventup-modem --help
[[ $out == *"fwversion=TEXT"* ]] || fail "orventup-modem --help names no fwversion=TEXT"
run orventup-modem --version=V1.230-V34_DS --write-samples=. --samples-only
expect_eq "orventup-modem --version=TEXT" "$status" 0
[[ $err == "orventup-modem: --version=TEXT is now --fwversion=TEXT"* ]] ||
    fail "orventup-modem --version=TEXT says no word of --fwversion: $err"

checks_end
