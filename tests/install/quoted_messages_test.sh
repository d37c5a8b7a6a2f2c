#!/usr/bin/env bash
# shellcheck disable=SC2016  # the rows' commands are run by bash -c, with variables of their own
# Every message that README.md and the manual pages quote, against what the programs print: a
# table of rows (document, quoted text, command, and what the output must hold when it is not the
# quote itself). The quote must stand in the document (blanks and line ends count as one blank)
# and in the command's output (standard output, standard error and what the command cats), so a
# change to either that makes them differ fails here. A quote whose example names a device, a
# time or a pid gives the output's form as a bash pattern (* and ? match anything, \* a star).
#
# A few messages need what a command here cannot make: a device that refuses a speed, a serial
# server that answers with another speed, refuses RFC 2217 or goes away, a UART overrun. Their
# rows name the file that holds the message's fixed parts as printed (source:FILE): the test that
# makes the message and compares it whole, or else the source that spells it.
#
# Every command runs in a scratch directory of its own with the sample files (bootstrap loaders,
# firmware 1.22 of 20 records), standard input at its end, all at once.
#
# Usage: quoted_messages_test.sh SOURCE_DIR BINARY_DIR (where orventup, orventup-modem and
# orventup-station are)
set -uo pipefail
source_dir=$1 binaries=$(cd "$2" && pwd)
# shellcheck source=tests/install/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
export PATH="$binaries:$PATH"
export TERM=xterm-256color
scratch_make quoted-messages

readme=$source_dir/README.md
man_orventup=$source_dir/docs/man/orventup.1.scd
man_station=$source_dir/docs/man/orventup-station.1.scd

declare -a documents=() quotes=() commands=() forms=()
row() { # DOCUMENT QUOTE COMMAND [FORM]
    documents+=("$1")
    quotes+=("$2")
    commands+=("$3")
    forms+=("${4-}")
}

# ---- Commands the rows share (run by bash -c: their variables are their own)

small='script -qec "stty cols 79 rows 24; orventup --com1=virtual" /dev/null'
upgrade='orventup --com1=virtual:erase=100 --report=/dev/full noprompt 0x3F8 4'
reported='orventup --com1=virtual:erase=100 --report=r.jsonl noprompt 0x3F8 4; cat r.jsonl'
dry_run='orventup --dry-run --com1=virtual --report=r.jsonl noprompt 0x3F8 4; cat r.jsonl'
dry_run_same='orventup --dry-run --com1=virtual:fwversion=V1.220-V34_DS noprompt 0x3F8 4'
failed='orventup --com1=virtual:erase=100,dieat=5 noprompt 0x3F8 4'
silent='orventup --com1=virtual:silent --screen-log=s.log noprompt 0x3F8 4; cat s.log'
# An upgrade through a modem process, ended by SIGTERM in its firmware upload, then its reload.
reload='orventup-modem --link=modem --erase=100 > modem.txt & modem=$!
until [ -e modem ]; do sleep 0.1; done
orventup --com1=modem --screen-log=s.log noprompt 0x3F8 4 & run=$!
until grep -q "Uploading Firmware" s.log 2>/dev/null; do sleep 0.1; done
kill -TERM $run; wait $run
orventup --com1=modem --screen-log=r.log noprompt LOG; cat r.log; kill $modem'
# A device that another process has open.
held='orventup-modem --link=modem > modem.txt & modem=$!
until [ -e modem ]; do sleep 0.1; done
sleep 30 < modem & holder=$!
sleep 0.2; orventup --com1=modem noprompt 0x3F8 4; kill $holder $modem'
lock='orventup --com1=virtual:silent noprompt 0x3F8 4 & sleep 0.5
orventup --com1=virtual noprompt 0x3F8 4; wait'
declined="printf 'x\\r\\r' | orventup --com1=virtual:erase=100 0x3F8 4"
loop='orventup --com1=virtual:erase=100,dieat=30 loop 0x3F8 4'

# ---- README.md

row "$readme" "ORVENTUP needs a terminal of at least 80 x 24; this one is 79 x 24. Make the window larger, or run without a screen: orventup --screen-log=FILE ..." "$small"
row "$readme" "Another ORVENTUP is running in this directory; ORVENTUP.LOG and ORVENTUP.BAT belong to it. One directory serves one modem at a time: wait for that run to end, or start the run for another modem in a directory of its own." "$lock"
row "$readme" "/dev/ttyUSB0 is open in minicom (pid 1234)" "$held" \
    "*modem is open in sleep (pid [0-9]*)*"
row "$readme" "PATH: the device does not take 57600 bit/s: nothing passes on the line at that speed" \
    "source:tests/host/real_time/serial_device_test.cpp" \
    ": the device does not take 57600 bit/s: nothing passes on the |line at that speed"
row "$readme" " Cannot Set Baud for Upload " \
    "orventup --com1=virtual --screen-log=s.log noprompt 0x3F8 4 115200; cat s.log"
row "$readme" "COM1: 12 received bytes lost: overrun in the UART (not read within a character time, or sent faster than the line carries)" \
    "source:src/apps/orventup/host_entry.cpp" \
    " received bytes lost: overrun in the UART (not read within a character |time, or sent faster than the line carries)"
row "$readme" "rack7.lan:4001: the server does not take 7200 bit/s: nothing passes on the line at that speed" \
    "source:tests/host/real_time/rfc2217_protocol_test.cpp" \
    ": the server does not take 7200 bit/s: nothing |passes on the line at that speed"
row "$readme" "rack7.lan:4001: no RFC 2217 serial server" "source:tests/system/ser2net_test.cpp" \
    ": no RFC 2217 serial server\\n"
# What a server that is not fit to serve gets, as the protocol's test makes it of a fake server.
rfc2217_test=source:tests/host/real_time/rfc2217_protocol_test.cpp
row "$readme" "the server answered nothing within 3 s" "$rfc2217_test" \
    "fake:1: the server answered nothing within 3 s"
row "$readme" "the server closed the connection after the handshake (its serial device may have failed)" \
    "$rfc2217_test" \
    "fake:1: the server closed the connection after the handshake (its serial device may |have failed)"
row "$readme" "answers no command of its serial port within 3 s" "$rfc2217_test" \
    "fake:1: the server answers no command of its serial port within 3 s"
row "$readme" "the server floods the negotiation" "$rfc2217_test" "fake:1: the server floods the negotiation"
row "$readme" "the server refuses XON/XOFF flow control on its port: the program keeps its own" \
    "$rfc2217_test" \
    "fake:1: the server refuses XON/XOFF flow control on its port: the program keeps its |own"
row "$readme" "rack7.lan:4001: connection lost" "source:tests/system/ser2net_test.cpp" \
    ': connection lost"), std::string::npos'

row "$readme" " Reloaded Firmware Successfully! " "$reload"
row "$readme" "orventup: reloaded the modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0 with V1.220-V34_DS in 00:01:01.90" \
    "$reload" "*orventup: reloaded the modem on COM1 (0x3F8, IRQ 4) at modem with V1.220-V34_DS in 00:00:??.??*"
row "$readme" "orventup: the modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0 waits for its firmware: run  orventup --com1=/dev/ttyUSB0 LOG  in this directory" \
    "$reload" "*orventup: the modem on COM1 (0x3F8, IRQ 4) at modem waits for its firmware: run  orventup --com1=modem LOG  in this directory*"
row "$readme" " Unable to Create Log File: ORVENTUP.LOG " \
    "touch ORVENTUP.LOG; chmod 444 ORVENTUP.LOG; orventup --com1=virtual --screen-log=s.log noprompt 0x3F8 4; cat s.log"
row "$readme" " ERROR in Firmware File: " \
    "printf 'ORVENTUP.EXE Color 0x03F8 4 38400 V34199DS.S37 Serial Reload\\r\\n' > ORVENTUP.LOG; orventup --com1=virtual --screen-log=s.log noprompt LOG; cat s.log"
row "$readme" " Modem NOT Responding! " "$silent"
row "$readme" "orventup: dry run: the modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0 answers V1.210-V34_DS; the files passed their check; nothing sent" \
    "$dry_run" "*orventup: dry run: the modem on COM1 (0x3F8, IRQ 4) at virtual answers V1.210-V34_DS; the files passed their check; nothing sent*"
row "$readme" "orventup: dry run: the modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0 answers V1.220-V34_DS, already the version of V34122DS.S37; the files passed their check; nothing sent" \
    "$dry_run_same" "*at virtual:fwversion=V1.220-V34_DS answers V1.220-V34_DS, already the version of V34122DS.S37; the files passed their check; nothing sent*"
row "$readme" "orventup: upgraded the modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0 from V1.210-V34_DS to V1.220-V34_DS in 00:01:02.34" \
    "$upgrade" "*orventup: upgraded the modem on COM1 (0x3F8, IRQ 4) at virtual:erase=100 from V1.210-V34_DS to V1.220-V34_DS in 00:00:??.??*"
row "$readme" "orventup: nothing sent: Upload declined at the CAUTION page" "$declined"
row "$readme" "orventup: stopped on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0: Modem NOT Responding!" "$silent" \
    "*orventup: stopped on COM1 (0x3F8, IRQ 4) at virtual:silent: Modem NOT Responding!*"
row "$readme" "orventup: failed on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0: **** DO NOT TURN YOUR MODEM OFF! ****" \
    "$failed" "*orventup: failed on COM1 (0x3F8, IRQ 4) at virtual:erase=100,dieat=5: \*\*\*\* DO NOT TURN YOUR MODEM OFF! \*\*\*\**"
row "$readme" "orventup: stopped: Modem Not Found!" "source:tests/e2e/progress_test.cpp" \
    "orventup: searching for the modem at each port address and IRQ|orventup: stopped: Modem Not Found!"
row "$readme" "orventup: searching for the modem at each port address and IRQ" \
    "source:tests/e2e/progress_test.cpp" "orventup: searching for the modem at each port address and IRQ"
row "$readme" "orventup: pass 3: failed on ..." "$loop" "*orventup: pass [0-9]: failed on COM1 (0x3F8, IRQ 4) at virtual:erase=100,dieat=30: \*\*\*\* DO NOT TURN YOUR MODEM OFF! \*\*\*\**"
row "$readme" "orventup: pass N: " "$loop" "*orventup: pass 2: looking for the modem on COM1 (0x3F8, IRQ 4) at virtual:erase=100,dieat=30*"
# The progress of a run without a screen, line by line.
row "$readme" "orventup: looking for the modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0" "$upgrade" \
    "*orventup: looking for the modem on COM1 (0x3F8, IRQ 4) at virtual:erase=100 *"
row "$readme" "orventup: found a serial modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0: V1.210-V34_DS" \
    "$upgrade" "*orventup: found a serial modem on COM1 (0x3F8, IRQ 4) at virtual:erase=100: V1.210-V34_DS*"
row "$readme" "orventup: checking the files: firmware V34122DS.S37" "$upgrade"
row "$readme" "orventup: the files passed their check; switching the modem into its download mode" "$upgrade"
row "$readme" "orventup: sending the bootstrap loader: 7 records" "$upgrade"
row "$readme" "orventup: sending the firmware: 300 records" "$upgrade" "*orventup: sending the firmware: 20 records*"
row "$readme" "orventup: erasing the flash" "$upgrade"
row "$readme" "orventup: firmware: record 30 of 300" "$upgrade" "*orventup: firmware: record 2 of 20 *"
row "$readme" "orventup: firmware: record 300 of 300" "$upgrade" "*orventup: firmware: record 20 of 20 *"
# Where the address and the device disagree.
row "$readme" "orventup: nothing stands behind COM1 (0x3F8); /dev/ttyUSB0 is behind COM2 (0x2F8, IRQ 3): run with 0x2F8 3, or put it behind COM1 with --com1=/dev/ttyUSB0" \
    "orventup --com2=virtual noprompt 0x3F8 4" \
    "*orventup: nothing stands behind COM1 (0x3F8); virtual is behind COM2 (0x2F8, IRQ 3): run with 0x2F8 3, or put it behind COM1 with --com1=virtual*"
row "$readme" "orventup: COM1 (0x3F8) is wired to IRQ 4, not IRQ 3: run with 0x3F8 4, or rewire the port with --com1=/dev/ttyUSB0,irq=3" \
    "orventup --com1=virtual noprompt 0x3F8 3" \
    "*orventup: COM1 (0x3F8) is wired to IRQ 4, not IRQ 3: run with 0x3F8 4, or rewire the port with --com1=virtual,irq=3*"
# The machine's serial ports: the lines that this machine cannot make are the lister's test's.
row "$readme" "no serial ports found (no /dev/serial/by-id, /dev/ttyUSB*, /dev/ttyACM*, nor a /dev/ttyS* with a UART)" \
    "source:tests/host/serial_ports_test.cpp" \
    "no serial ports found (no /dev/serial/by-id, /dev/ttyUSB*, /dev/ttyACM*, nor a |/dev/ttyS* with a UART)"
row "$readme" "you may open it once you log in again (you joined the group dialout after this login began)" \
    "source:tests/host/serial_ports_test.cpp" \
    "you may open it once you log in again (you joined the group | after this login began)"
row "$readme" "you may not open it: only its owner root may (a udev rule can give it to a group, on Debian dialout)" \
    "source:tests/host/serial_ports_test.cpp" \
    "you may not open it: only its owner | may (a udev rule can give it to a group, on Debian dialout)"
row "$readme" "orventup: the report /mnt/full/report.jsonl could not be written: No space left on device" \
    "$upgrade" "*orventup: the report /dev/full could not be written: No space left on device*"
row "$readme" "orventup: no device stands behind COM1 to COM4: name the modem's line with --com1=PATH (this machine has /dev/ttyS0, /dev/ttyUSB0; orventup --list-ports tells more), or try the virtual modem with --com1=virtual (orventup --help-host lists the host options)" \
    "orventup noprompt 0x3F8 4" \
    "*orventup: no device stands behind COM1 to COM4: name the modem's line with --com1=PATH (this machine * orventup --list-ports tells more), or try the virtual modem with --com1=virtual (orventup --help-host lists the host options)*"
row "$readme" "orventup: no device stands behind COM1 to COM4: ..." "orventup noprompt 0x3F8 4" \
    "*orventup: no device stands behind COM1 to COM4: *"
row "$readme" "\"Uploaded Firmware Successfully! Elapsed Time: 00:01:02.34\"" "$reported" \
    "*\"message\":\"Uploaded Firmware Successfully! Elapsed Time: 00:00:??.??\"*"
row "$readme" "ORVENTUP Illegal Parameter: 'bogus'" "orventup --com1=virtual bogus"
row "$readme" "Please Specify Both Address and Irq" "orventup --com1=virtual 0x3F8"
row "$readme" "orventup: unknown option '--com5' (see orventup --help)" "orventup --com5=x"
row "$readme" "ORVENTUP cannot drive the terminal type \"foo-unknown\"." \
    'script -qec "TERM=foo-unknown orventup --com1=virtual" /dev/null'
row "$readme" "cannot place the cursor on the terminal type" \
    'script -qec "TERM=dumb orventup --com1=virtual" /dev/null'

# ---- The manual pages

row "$man_orventup" "_HOST_:_PORT_: connection lost" "source:tests/system/ser2net_test.cpp" \
    ': connection lost"), std::string::npos'
row "$man_orventup" "Dry run: the modem answered and the files passed their check" "$dry_run"
row "$man_orventup" "orventup: dry run: the modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0 answers V1.220-V34_DS, already the version of V34122DS.S37; the files passed their check; nothing sent" \
    "$dry_run_same" "*already the version of V34122DS.S37; the files passed their check; nothing sent*"
row "$man_orventup" "Modem NOT Responding!" "$silent"
row "$man_orventup" "orventup: unknown option '--com5' (see orventup --help)" "orventup --com5=x"
row "$man_orventup" "orventup: upgraded the modem on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0 from ... to ..." \
    "$upgrade" "*orventup: upgraded the modem on COM1 (0x3F8, IRQ 4) at virtual:erase=100 from * to *"
row "$man_orventup" "orventup: firmware: record 30 of 300" "$upgrade" "*orventup: firmware: record 2 of 20 *"
row "$man_orventup" "orventup: nothing stands behind COM1 (0x3F8); ..." "orventup --com2=virtual noprompt 0x3F8 4" \
    "*orventup: nothing stands behind COM1 (0x3F8); *"
row "$man_orventup" "orventup: stopped on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0: ..." "$silent" \
    "*orventup: stopped on COM1 (0x3F8, IRQ 4) at virtual:silent: *"
row "$man_station" "waiting for the device" \
    "timeout -s INT 3 orventup-station --plain --firmware-dir=. \"\$PWD/nodev\""
row "$man_station" "already upgraded" \
    "timeout -s INT 30 orventup-station --plain --firmware-dir=. virtual:fwversion=V1.220-V34_DS"

# ---- Run every command once, all at once

declare -A directory_of=()
count=0
for command in "${commands[@]}"; do
    [[ $command == source:* || -n ${directory_of[$command]+set} ]] && continue
    count=$((count + 1))
    dir=$scratch/run$count
    directory_of[$command]=$dir
    mkdir -p "$dir"
    (
        cd "$dir" || exit
        orventup-modem --write-samples=. --samples-only --sample-records=20 >/dev/null 2>&1
        timeout 120 bash -c "$command" </dev/null >output.txt 2>&1
    ) &
done
wait

# Blanks and line ends as one blank; carriage returns and escape sequences of a terminal left out.
flat() { sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g; s/\x1b[()][0-9A-B]//g' | tr '\r\n\t' '   ' | tr -s ' '; }
flat_text() { printf '%s' "$1" | tr '\n\t' '  ' | tr -s ' '; }

for i in "${!quotes[@]}"; do
    document=${documents[$i]} quote=${quotes[$i]} command=${commands[$i]}
    form=$(flat_text "${forms[$i]}")
    what="${document#"$source_dir"/}: \"$quote\""
    wanted=$(flat_text "$quote")
    if ! flat <"$document" | grep -qF -- "$wanted"; then
        fail "$what: not in the document (the row no longer quotes it)"
        continue
    fi
    if [[ $command == source:* ]]; then
        file=$source_dir/${command#source:}
        IFS='|' read -ra parts <<<"$form"
        for part in "${parts[@]}"; do
            grep -qF -- "$part" "$file" || fail "$what: ${command#source:} has no \"$part\""
        done
        continue
    fi
    output=$(flat <"${directory_of[$command]}/output.txt")
    if [ -z "$form" ]; then
        [[ $output == *"$wanted"* ]] || fail "$what: not what \`$command\` printed:"$'\n'"$output"
    else
        # shellcheck disable=SC2053  # the form is a pattern
        [[ $output == $form ]] || fail "$what: \`$command\` printed no \"$form\":"$'\n'"$output"
    fi
done
# README's own quotes of the programs' lines (an indented line, or a span in backticks, that begins
# as the program's messages do) each have their row, so that a new quote gets one.
quoted_rows=$(for quote in "${quotes[@]}"; do flat_text "$quote"; echo; done)
while IFS= read -r quoted; do
    quoted=$(flat_text "$quoted")
    grep -qF -- "$quoted" <<<"$quoted_rows" || fail "README.md quotes \"$quoted\" and no row checks it"
done < <(
    sed -n 's/^    \(orventup: .*\|ORVENTUP .*\|Another ORVENTUP .*\)$/\1/p' "$readme"
    flat <"$readme" | grep -o '`\(orventup: \|ORVENTUP \)[^`]*`' | tr -d '`'
)
checks_end "${#quotes[@]} quoted messages"
