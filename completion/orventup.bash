# bash completion for orventup, orventup-modem and orventup-station.
#
# The options of each command are read from its own --help, as it is installed: every word
# --NAME or --NAME=VALUE of a line that begins with "  --", and for orventup-modem its settings
# (the lines "  NAME[=VALUE]" below "--SETTING"), which it takes as --NAME[=VALUE]. What an
# option's value completes to follows from the form of VALUE in --help:
#   --comN=             the serial devices present, virtual, virtual: and rfc2217://, or a path
#   FILE, PATH          file names
#   DIR                 directory names
#   a|b|c               those words
#   anything else       nothing (a number, a version text, a descriptor)
# A value may follow its option after "=" or as the next word. The commands' operands: for
# orventup its own keywords, port addresses, IRQs, speeds and the S-record files in the current
# directory; for orventup-station the serial devices, virtual entries and files (a list of
# devices), and after "--" the program's words as for orventup.

# Where serial devices are looked for after --comN=, stable names first.
_orventup_device_patterns=(/dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*)

# The word under the cursor as the user typed it (bash splits it at "=" and ":"), and the part of
# it that bash does not replace.
_orventup_word() {
    local line=${COMP_LINE:0:COMP_POINT}
    _orventup_cur=${line##*[[:space:]]}
    _orventup_keep=${_orventup_cur%"${_orventup_cur##*[=:]}"}
    read -ra _orventup_before <<<"${line%"$_orventup_cur"}"
}

# COMPREPLY from the candidates that start with the word, each once, less what bash keeps.
_orventup_reply() {
    local candidate
    local -A seen=()
    COMPREPLY=()
    for candidate in "$@"; do
        [[ $candidate == "$_orventup_cur"* && -z ${seen[$candidate]:-} ]] || continue
        seen[$candidate]=1
        COMPREPLY+=("${candidate#"$_orventup_keep"}")
    done
}

_orventup_devices() {
    local pattern path
    for pattern in "${_orventup_device_patterns[@]}"; do
        for path in $pattern; do
            [[ -e $path ]] && printf '%s\n' "$path"
        done
    done
}

# The options of COMMAND as its --help lists them, one a line: NAME VALUE, VALUE "-" for an
# option alone.
_orventup_option_table() {
    local line words word settings=0
    while IFS= read -r line; do
        if [[ $line == *--SETTING* ]]; then
            settings=1
        elif [[ $line == "  --"* ]]; then
            read -ra words <<<"$line"
            for word in "${words[@]}"; do
                word=${word%,}
                [[ $word =~ ^--([a-z][a-z0-9-]*)(=([^=].*))?$ ]] || continue
                printf '%s %s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]:--}"
            done
        elif [[ $settings == 1 && $line =~ ^\ \ ([a-z][a-z0-9-]*)(=([^ ]+))?(\ \ |$) ]]; then
            printf '%s %s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]:--}"
        fi
    done < <("$1" --help 2>/dev/null)
}

# What a value of option NAME whose form is FORM completes to: device, file, dir, choice, none.
_orventup_value_kind() {
    case $1 in com[1-4])
        echo device
        return
        ;;
    esac
    case $2 in
    FILE | PATH) echo file ;;
    DIR) echo dir ;;
    *"|"*) echo choice ;;
    *) echo none ;;
    esac
}

# COMPREPLY for the value of option NAME (form FORM), typed as the word under the cursor after
# PREFIX ("--name=" or nothing).
_orventup_value() {
    local name=$1 form=$2 prefix=$3 value=${_orventup_cur#"$3"} candidates=()
    case $(_orventup_value_kind "$name" "$form") in
    device)
        mapfile -t candidates < <(_orventup_devices)
        candidates+=(virtual virtual: rfc2217://)
        _orventup_reply "${candidates[@]/#/$prefix}"
        # Another path, such as /dev/pts/3 or ./modem, completes as a file name.
        if [[ ${#COMPREPLY[@]} == 0 && $value == */* ]]; then
            mapfile -t candidates < <(compgen -f -- "$value")
            _orventup_reply "${candidates[@]/#/$prefix}"
        fi
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} != *[:/] ]] || compopt -o nospace 2>/dev/null
        ;;
    file | dir)
        local how=-f
        [[ $(_orventup_value_kind "$name" "$form") == dir ]] && how=-d
        mapfile -t candidates < <(compgen "$how" -- "$value")
        _orventup_reply "${candidates[@]/#/$prefix}"
        compopt -o filenames 2>/dev/null
        ;;
    choice)
        local IFS='|'
        read -ra candidates <<<"$form"
        _orventup_reply "${candidates[@]/#/$prefix}"
        ;;
    *) COMPREPLY=() ;;
    esac
}

# The program's own words, without regard to case: log completes to LOG, v34 to V34122DS.S37.
_orventup_program_words() {
    local candidates=(help noprompt loop mono color LOG 0x3F8 0x2F8 0x3E8 0x2E8 2 3 4 5 7 9
        1200 2400 4800 9600 14400 19200 28800 38400 57600 115200) file candidate
    for file in *.[Ss]37; do
        [[ -f $file ]] && candidates+=("$file")
    done
    local lower=${_orventup_cur,,}
    COMPREPLY=()
    for candidate in "${candidates[@]}"; do
        [[ ${candidate,,} == "$lower"* ]] && COMPREPLY+=("$candidate")
    done
}

# The completion of any of the three commands; OPERANDS says what its operands complete to:
# program (orventup: the first operand ends the options), devices (the station), none (the modem).
_orventup_complete() {
    local operands=$1 _orventup_cur _orventup_keep _orventup_before word name value
    local -A forms=()
    _orventup_word
    while read -r name value; do
        forms[$name]=$value
    done < <(_orventup_option_table "${COMP_WORDS[0]}")
    # Where the word under the cursor stands: after an option that wants its value, after "--"
    # (or, for orventup, after the first operand), or among the options.
    local taking="" ended=0
    for word in "${_orventup_before[@]:1}"; do
        if [[ -n $taking ]]; then
            taking=""
        elif [[ $ended == 1 ]]; then
            continue
        elif [[ $word == -- ]]; then
            ended=1
        elif [[ $word == --* && $word != *=* ]]; then
            [[ ${forms[${word#--}]:--} == - ]] || taking=${word#--}
        elif [[ $word != -* && $operands == program ]]; then
            ended=1
        fi
    done
    if [[ -n $taking ]]; then
        _orventup_value "$taking" "${forms[$taking]}" ""
    elif [[ $ended == 0 && $_orventup_cur == --*=* ]]; then
        name=${_orventup_cur%%=*}
        name=${name#--}
        [[ -n ${forms[$name]:-} ]] && _orventup_value "$name" "${forms[$name]}" "--$name="
    elif [[ $ended == 0 && $_orventup_cur == -* ]]; then
        local candidates=(-h --)
        for name in "${!forms[@]}"; do
            if [[ ${forms[$name]} == - ]]; then candidates+=("--$name"); else candidates+=("--$name="); fi
        done
        _orventup_reply "${candidates[@]}"
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} != *= ]] || compopt -o nospace 2>/dev/null
    elif [[ $operands == program || ($operands == devices && $ended == 1) ]]; then
        _orventup_program_words
    elif [[ $operands == devices ]]; then
        local candidates=()
        mapfile -t candidates < <(_orventup_devices)
        candidates+=(virtual virtual:)
        mapfile -t -O "${#candidates[@]}" candidates < <(compgen -f -- "$_orventup_cur")
        _orventup_reply "${candidates[@]}"
    else
        COMPREPLY=()
    fi
    return 0
}

_orventup() { _orventup_complete program; }
_orventup_modem() { _orventup_complete none; }
_orventup_station() { _orventup_complete devices; }

complete -F _orventup orventup
complete -F _orventup_modem orventup-modem
complete -F _orventup_station orventup-station
