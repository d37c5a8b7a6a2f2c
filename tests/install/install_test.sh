#!/usr/bin/env bash
# The installed tool, as `cmake --install --prefix` or the Debian package lays it out: the
# commands run, every command has its manual page, the pages render without warnings in 80
# columns, the completion loads and completes, the documents are there. The package is built
# twice to the same bytes, passes lintian (when it is installed) and carries the licence, the
# changelog, a maintainer and hardened commands.
#
# Usage: install_test.sh prefix BUILD_DIR VERSION    (cmake --install into a scratch prefix)
#        install_test.sh package BUILD_DIR VERSION   (cpack -G DEB, then dpkg-deb -x)
set -euo pipefail
how=$1 build=$2 version=$3

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
build_type=$(cache_value CMAKE_BUILD_TYPE) sanitized=$(cache_value ORVENTUP_SANITIZE)

scratch_make install

if [ "$how" = prefix ]; then
    prefix=$scratch/home/.local
    HOME=$scratch/home cmake --install "$build" --prefix "$prefix" >/dev/null
else
    # Twice, a second apart, with no SOURCE_DATE_EPOCH of the caller's: the same bytes.
    for run in 1 2; do
        [ $run = 1 ] || sleep 1
        env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$scratch/package$run" \
            --config "$build/CPackConfig.cmake" >/dev/null
    done
    deb=$(echo "$scratch"/package1/orventup_"$version"-*_*.deb)
    [ -f "$deb" ] || { echo "no package built" >&2; exit 1; }
    cmp -s "$deb" "$scratch/package2/${deb##*/}" || fail "two packages of one build differ"
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ $depends == *libncursesw6* && $depends == *libc6* ]] ||
        fail "the package's dependencies were not found: Depends: $depends"
    [[ $(dpkg-deb -f "$deb" Version) == "$version"-[0-9]* ]] ||
        fail "package version $(dpkg-deb -f "$deb" Version), not $version-REVISION"
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    [[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\.[a-z]+\>$ && $maintainer != *localhost* ]] ||
        fail "the maintainer is no one's address: $maintainer"
    # The files in order (the control archive's two members come in the order cpack writes them).
    mkdir "$scratch/ar"
    (cd "$scratch/ar" && ar x "$deb")
    members=$(tar -tf "$scratch/ar/data.tar."*)
    expect_eq "the files of the package, sorted" "$members" "$(LC_ALL=C sort <<<"$members")"
    if command -v lintian >/dev/null; then
        lintian_out=$(lintian "$deb" 2>&1 || true)
        complaints=$(grep -E '^[EW]: ' <<<"$lintian_out" || true)
        [ -z "$complaints" ] || fail "lintian:"$'\n'"$complaints"
    else
        echo "lintian is not installed: the package is not checked with it"
    fi
    dpkg-deb -x "$deb" "$scratch/root"
    prefix=$scratch/root/usr
fi

# The licence and the changelog, in Debian's forms.
doc=$prefix/share/doc/orventup
copyright=$(cat "$doc/copyright" 2>/dev/null || true)
[[ $copyright == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"* ]] ||
    fail "share/doc/orventup/copyright is not in the machine-readable format"
grep -qx "Copyright: [0-9]* the ORVENTUP authors" <<<"$copyright" ||
    fail "the copyright file names no copyright of the ORVENTUP authors"
grep -qx "License: Expat" <<<"$copyright" || fail "the copyright file names no MIT (Expat) licence"
licence=$(sed -n '/^License: Expat$/,$p' <<<"$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')
source_licence=$(sed '1,/^Copyright/d' "$(dirname "${BASH_SOURCE[0]}")/../../LICENSE" | sed '1{/^$/d}')
expect_eq "the licence in the copyright file" "$licence" "$source_licence"
changelog=$(gzip -dc "$doc/changelog.Debian.gz" 2>/dev/null || true)
[[ $changelog == "orventup ($version-"* ]] ||
    fail "changelog.Debian.gz does not begin with this version: ${changelog%%$'\n'*}"

# The files.
for file in bin/orventup bin/orventup-modem share/bash-completion/completions/orventup \
    share/bash-completion/completions/orventup-modem share/doc/orventup/README.md \
    share/doc/orventup/docs/architecture.md; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done

# The commands run from where they were installed, and each has its manual page.
expect_eq "orventup --version" "$("$prefix/bin/orventup" --version)" \
    "orventup $version"$'\n'"Modem Flash Firmware Update Program Version 1.00  4/26/95"
expect_eq "orventup-modem --version" "$("$prefix/bin/orventup-modem" --version)" \
    "orventup-modem $version"
grep -q "^Usage: orventup " <<<"$("$prefix/bin/orventup" --help)" || fail "orventup --help"
for command in "$prefix"/bin/*; do
    name=${command##*/}
    page=$prefix/share/man/man1/$name.1.gz
    if [ ! -f "$page" ]; then
        fail "$name has no manual page (docs/man/$name.1.scd)"
        continue
    fi
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $name warns:"$'\n'"$warnings"
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    wide=$(awk 'length($0) > 80' <<<"$text")
    [ -z "$wide" ] || fail "man $name is wider than 80 columns:"$'\n'"$wide"
    for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -q "^$heading\$" <<<"$text" || fail "man $name has no $heading"
    done
    [[ $text == *"$name $version"* || $text == *"orventup $version"* ]] ||
        fail "man $name does not give the version $version"
    # Each page leads to the other commands' pages.
    see_also=$(sed -n '/^SEE ALSO$/,/^[A-Z]/p' <<<"$text")
    for other in "$prefix"/bin/*; do
        other=${other##*/}
        [ "$other" = "$name" ] || [[ $see_also == *"$other(1)"* ]] ||
            fail "man $name does not name $other(1) in SEE ALSO"
    done
    # Debian's hardening, in an optimised build: bound at start, read-only relocations, PIE,
    # stack protection, and checked calls (which the sanitizers' builds leave out).
    if [[ $build_type =~ ^(Release|RelWithDebInfo|MinSizeRel)$ ]] && command -v readelf >/dev/null; then
        dynamic=$(readelf -dW "$command") segments=$(readelf -lhW "$command")
        symbols=$(readelf -sW --dyn-syms "$command")
        [[ $dynamic == *BIND_NOW* || $dynamic =~ FLAGS_1.*NOW ]] || fail "$name is not bound now"
        [[ $segments == *GNU_RELRO* ]] || fail "$name has no read-only relocations"
        [[ $segments =~ Type:\ +DYN ]] || fail "$name is not position-independent"
        [[ $symbols == *__stack_chk_fail* ]] || fail "$name has no stack protection"
        [ "$sanitized" = ON ] || [[ $symbols =~ __[a-z]+_chk@ ]] || fail "$name has no checked calls"
    fi
done
text=$(MANWIDTH=80 man -l "$prefix/share/man/man1/orventup.1.gz" 2>/dev/null)
for heading in "HOST OPTIONS" "PROGRAM ARGUMENTS" FILES ENVIRONMENT; do
    grep -q "^$heading\$" <<<"$text" || fail "man orventup has no $heading"
done
for word in ORVENTUP.LOG ORVENTUP.BAT .S37 TERM loop noprompt LOG; do
    grep -q -- "$word" <<<"$text" || fail "man orventup does not mention $word"
done

# The completion: it loads, and completes as bash-completion would call it.
completion=$prefix/share/bash-completion/completions/orventup
bash -n "$completion" || fail "the completion does not load"
mkdir -p "$scratch/dev/serial/by-id" "$scratch/work"
touch "$scratch/dev/ttyUSB0" "$scratch/dev/ttyACM1" "$scratch/dev/serial/by-id/usb-Adapter_A1-if00"
touch "$scratch/work/V34122DS.S37" "$scratch/work/AMD_DS14.S37" "$scratch/work/notes.txt"
complete_line() { # [patterns] LINE: what the completion offers, one a line
    (
        cd "$scratch/work"
        PATH=$prefix/bin:$PATH
        source "$completion"
        [ $# = 2 ] && eval "_orventup_device_patterns=($1)" && shift
        COMP_LINE=$1 COMP_POINT=${#1}
        read -ra COMP_WORDS <<<"$1"
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        [[ $1 == *" " ]] && COMP_WORDS+=("") && COMP_CWORD=${#COMP_WORDS[@]}-1
        "$(complete -p "${COMP_WORDS[0]}" | sed 's/.*-F \([^ ]*\) .*/\1/')"
        printf '%s\n' "${COMPREPLY[@]}" | sort
    )
}
devices="$scratch/dev/serial/by-id/* $scratch/dev/ttyUSB* $scratch/dev/ttyACM* $scratch/dev/ttyS*"
mkdir "$scratch/work/line"
touch "$scratch/work/line/modem"

# Every option of each command with what its value completes to: the completion must offer
# exactly these (it reads them from the command's --help, so a new option without a row here, or
# a row whose option is gone, fails), and complete each value, after "=" or a blank, by its kind.
declare -A completes=(
    [file]=$(printf '%s\n' AMD_DS14.S37 V34122DS.S37 line notes.txt | sort)
    [dir]=line
    [device]=$(printf '%s\n' "$scratch/dev/serial/by-id/usb-Adapter_A1-if00" "$scratch/dev/ttyACM1" \
        "$scratch/dev/ttyUSB0" virtual virtual: rfc2217:// | sort)
    [none]=""
    [resident]=$(printf '%s\n' auto no yes)
)
options_of=(
    "orventup: help version list-ports help-host screen-log=file report=file dry-run quiet
        events=none com1=device
        com2=device com3=device com4=device"
    "orventup-modem: write-samples=dir sample-version=none sample-records=none samples-only
        link=file trace=file flood flood-after=none help version fwversion=none maker=none
        maxspeed=none
        initspeed=none resident=resident answer=none record=none erase=none restart=none
        buffer=none progspeed=none fallback=none xon=none flashsize=none flashbase=none
        factory=none silent bootack=none ack=none dieat=none lostreport badimage xoffafter=none
        garbage=none"
    "orventup-station: firmware-dir=dir station-dir=dir report=file auto-recover loop wait=none
        plain program=file reflash no-bell log-size=none summary=dir list-ports help version"
)
for row in "${options_of[@]}"; do
    command=${row%%:*}
    expected=(--)
    for option in ${row#*:}; do
        name=${option%%=*}
        if [ "$name" = "$option" ]; then
            expected+=("--$name")
            continue
        fi
        expected+=("--$name=")
        want=${completes[${option#*=}]}
        expect_eq "$command --$name= completes" "$(complete_line "$devices" "$command --$name=")" "$want"
        expect_eq "$command --$name VALUE completes" "$(complete_line "$devices" "$command --$name ")" \
            "$want"
    done
    expect_eq "the options that $command -- offers" "$(complete_line "$command --")" \
        "$(printf '%s\n' "${expected[@]}" | sort)"
done

expect_eq "completion of --com2=$scratch/dev/ttyU" \
    "$(complete_line "$devices" "orventup --com2=$scratch/dev/ttyU")" "$scratch/dev/ttyUSB0"
expect_eq "completion of --com3=rfc" "$(complete_line "$devices" "orventup --com3=rfc")" \
    "rfc2217://"
# A path that no serial device matches completes as a file name.
expect_eq "completion of another path" "$(complete_line "$devices" "orventup --com1=./line/m")" \
    "./line/modem"
expect_eq "completion of a file of --report=" "$(complete_line "orventup --report=no")" "notes.txt"
# The machine's own serial ports, where it has any.
for port in /dev/ttyS0 /dev/ttyUSB0 /dev/ttyACM0; do
    if [ -e "$port" ]; then
        grep -qx "$port" <<<"$(complete_line "orventup --com1=")" ||
            fail "--com1= does not complete to $port"
    fi
done
expect_eq "completion of --scr" "$(complete_line "orventup --scr")" "--screen-log="
expect_eq "completion of --scr after an option's value" \
    "$(complete_line "orventup --report r.jsonl --scr")" "--screen-log="
grep -qx -- "-h" <<<"$(complete_line "orventup -")" || fail "orventup - does not offer -h"
expect_eq "completion of a keyword" "$(complete_line "orventup --com1=virtual 0x3F8 4 nop")" \
    "noprompt"
expect_eq "completion without regard to case" "$(complete_line "orventup lo")" \
    "$(printf '%s\n' LOG loop | sort)"
expect_eq "completion of S-record files" "$(complete_line "orventup V3")" "V34122DS.S37"
expect_eq "completion of an address" "$(complete_line "orventup 0x2")" \
    "$(printf '%s\n' 0x2E8 0x2F8 | sort)"
expect_eq "no host options after the program's arguments" \
    "$(complete_line "orventup 0x3F8 4 --com")" ""
expect_eq "no host options after --" "$(complete_line "orventup --com1=virtual -- --com")" ""
expect_eq "the station's devices" "$(complete_line "$devices" "orventup-station virt")" \
    "$(printf '%s\n' virtual virtual:)"
expect_eq "the program's words after the station's --" \
    "$(complete_line "orventup-station virtual -- nop")" "noprompt"

checks_end "installed by $how"
