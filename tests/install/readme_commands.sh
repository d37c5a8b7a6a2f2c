#!/usr/bin/env bash
# Runs the shell commands of one section of README.md as a user would, in a scratch home: first
# the section "Install" (the set-up: `cmake --install build --prefix ~/.local` with build/ being
# this build), then the section's own blocks, in one shell that stops at the first failure.
#
# A ```sh block is run unless the line before it says why not: <!-- not run: REASON --> with one
# of the reasons below. A block that needs hardware must name a device, so that the reason hides
# no ordinary command.
#
# Usage: readme_commands.sh README BUILD_DIR SECTION
#        readme_commands.sh README BUILD_DIR --sections   (the sections that have blocks to run)
#        readme_commands.sh README SOURCE_DIR --from-source
# The last runs the section "Install" alone in SOURCE_DIR (a fresh clone), its blocks that build
# from source too, as a new user would.
set -euo pipefail
readme=$1 build=$2 section=$3
from_source=0
if [ "$section" = --from-source ]; then
    from_source=1 section=Install
fi

allowed_reasons=("hardware" "system-wide" "builds from source" "interactive")
# Sections that a test of the program's own runs instead, command by command through the
# programs' entries on the virtual-time machine (tests/e2e/readme_first_run_test.cpp): they use
# only the in-process virtual modem, and here they would wait in real time for nothing but the
# program's own pauses. No shell test is made for them.
virtual_time_sections=("A first run against the virtual modem")

# The blocks as records: section, reason (empty when run), then the block's lines; NUL-separated.
blocks() {
    awk '
        /^## / { section = substr($0, 4) }
        /^<!-- not run: .* -->$/ { reason = $0; sub(/^<!-- not run: /, "", reason); sub(/ -->$/, "", reason); next }
        /^```sh$/ { inside = 1; text = ""; next }
        /^```$/ && inside { printf "%s\n%s\n%s%c", section, reason, text, 0; inside = 0; reason = ""; next }
        inside { text = text $0 "\n"; next }
        NF { reason = "" }
    ' "$readme"
}

fail() {
    echo "readme_commands: $*" >&2
    exit 1
}

declare -a run_sections=()
script_for() {
    local wanted=$1 record block_section reason text
    while IFS= read -r -d '' record; do
        block_section=${record%%$'\n'*}
        record=${record#*$'\n'}
        reason=${record%%$'\n'*}
        text=${record#*$'\n'}
        if [ -n "$reason" ]; then
            local known=0 r
            for r in "${allowed_reasons[@]}"; do [ "$r" = "$reason" ] && known=1; done
            [ $known = 1 ] || fail "section \"$block_section\": unknown reason \"$reason\""
            if [ "$reason" = hardware ] && ! grep -q '/dev/\|/sys/' <<<"$text"; then
                fail "section \"$block_section\": a block marked hardware names no device:"$'\n'"$text"
            fi
            if [ $from_source = 1 ] && [ "$reason" = "builds from source" ]; then
                [ "$block_section" = "$wanted" ] && printf '%s' "$text"
            fi
            continue
        fi
        run_sections+=("$block_section")
        [ "$block_section" = "$wanted" ] && printf '%s' "$text"
    done < <(blocks)
    return 0
}

if [ "$section" = --sections ]; then
    script_for "" >/dev/null
    printf '%s\n' "${run_sections[@]}" | awk '!seen[$0]++' |
        grep -v -x -F -f <(printf '%s\n' "${virtual_time_sections[@]}")
    exit 0
fi

setup=$(script_for Install)
commands=$(script_for "$section")
[ -n "$setup" ] || fail "no commands in section \"Install\""
[ -n "$commands" ] || fail "no commands to run in section \"$section\""

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orventup-readme.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home"
# Where the commands run: the clone itself (its build must outlive the run), or a scratch source
# directory whose build/ is this build.
workdir=$scratch/source
if [ $from_source = 1 ]; then
    workdir=$(cd "$build" && pwd)
else
    mkdir "$workdir"
    ln -s "$(cd "$build" && pwd)" "$workdir/build"
fi

script=$setup
[ "$section" = Install ] || script+=$'\n'"cd \"$workdir\""$'\n'"$commands"
echo "--- $section, after the set-up:"
echo "$commands"
echo "---"
# A session of its own, so that whatever a block leaves running ends with it.
(
    cd "$workdir"
    export HOME=$scratch/home
    unset MANPATH
    exec setsid bash -e -o pipefail -c "$script" </dev/null
) &
session=$!
status=0
wait $session || status=$?
pkill -KILL -s $session 2>/dev/null || true
[ $status = 0 ] || fail "section \"$section\" ended with status $status"
echo "section \"$section\": every command ran"
