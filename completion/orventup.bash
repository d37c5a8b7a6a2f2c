# bash completion for orventup, orventup-modem and orventup-station.
#
# orventup: the host options first (asked of `orventup --help`, so that every option the installed
# program has is offered), the serial devices present after --comN=, then the program's own
# keywords, port addresses, IRQs, speeds and the S-record files in the current directory.
# orventup-modem: its options (from `orventup-modem --help`), directories after --write-samples=.
# orventup-station: its options (from `orventup-station --help`), then the serial devices present,
# virtual entries and files (a list of devices); after "--", the program's own words as for orventup.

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

_orventup_options() {
    local command=$1
    "$command" --help 2>/dev/null | grep -o -- '--[a-z][a-z0-9-]*=\?' | grep -v -- '^--comN' |
        sort -u
}

_orventup() {
    local _orventup_cur _orventup_keep _orventup_before word program=0 candidates=()
    _orventup_word
    # Host options stop at the first word that is not one: the rest is the program's own.
    for word in "${_orventup_before[@]:1}"; do
        [[ $word == --* || $word == -h ]] || program=1
    done
    if [[ $program == 0 && $_orventup_cur == --com[1-4]=* ]]; then
        local option=${_orventup_cur%%=*}
        mapfile -t candidates < <(_orventup_devices)
        candidates+=(virtual virtual:)
        candidates=("${candidates[@]/#/$option=}")
        _orventup_reply "${candidates[@]}"
        # Another path, such as /dev/pts/3 or ./modem, completes as a file name.
        local value=${_orventup_cur#*=}
        if [[ ${#COMPREPLY[@]} == 0 && $value == */* ]]; then
            mapfile -t candidates < <(compgen -f -- "$value")
            _orventup_reply "${candidates[@]/#/$option=}"
        fi
        [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} != *: ]] || compopt -o nospace 2>/dev/null
        return 0
    fi
    if [[ $program == 0 && $_orventup_cur == --screen-log=* ]]; then
        mapfile -t candidates < <(compgen -f -- "${_orventup_cur#*=}")
        _orventup_reply "${candidates[@]/#/--screen-log=}"
        return 0
    fi
    if [[ $program == 0 && $_orventup_cur == -* ]]; then
        mapfile -t candidates < <(_orventup_options "${COMP_WORDS[0]}")
        [[ ${#candidates[@]} -gt 0 ]] ||
            candidates=(--com1= --com2= --com3= --com4= --screen-log= --help-host --help --version)
        _orventup_reply "${candidates[@]}" -h
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return 0
    fi
    candidates=(help noprompt loop mono color LOG 0x3F8 0x2F8 0x3E8 0x2E8 2 3 4 5 7 9
        1200 2400 4800 9600 14400 19200 28800 38400 57600 115200)
    local file
    for file in *.[Ss]37; do
        [[ -f $file ]] && candidates+=("$file")
    done
    # The program's words are case-insensitive: log completes to LOG, v34 to V34122DS.S37.
    local lower=${_orventup_cur,,} candidate
    COMPREPLY=()
    for candidate in "${candidates[@]}"; do
        [[ ${candidate,,} == "$lower"* ]] && COMPREPLY+=("$candidate")
    done
    return 0
}

_orventup_modem() {
    local _orventup_cur _orventup_keep _orventup_before candidates=()
    _orventup_word
    case $_orventup_cur in
    --write-samples=* | --link=* | --trace=*)
        local option=${_orventup_cur%%=*}
        mapfile -t candidates < <(compgen -f -- "${_orventup_cur#*=}")
        _orventup_reply "${candidates[@]/#/$option=}"
        ;;
    -*)
        mapfile -t candidates < <(_orventup_options "${COMP_WORDS[0]}")
        _orventup_reply "${candidates[@]}"
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        ;;
    esac
    return 0
}

_orventup_station() {
    local _orventup_cur _orventup_keep _orventup_before word candidates=()
    _orventup_word
    for word in "${_orventup_before[@]:1}"; do
        [[ $word == -- ]] || continue
        # After "--" the words are the program arguments of every pass.
        _orventup
        return 0
    done
    case $_orventup_cur in
    --firmware-dir=* | --station-dir=* | --report=* | --program=*)
        local option=${_orventup_cur%%=*}
        mapfile -t candidates < <(compgen -f -- "${_orventup_cur#*=}")
        _orventup_reply "${candidates[@]/#/$option=}"
        ;;
    -*)
        mapfile -t candidates < <(_orventup_options "${COMP_WORDS[0]}")
        _orventup_reply "${candidates[@]}" --
        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        ;;
    *)
        mapfile -t candidates < <(_orventup_devices)
        candidates+=(virtual virtual:)
        mapfile -t -O "${#candidates[@]}" candidates < <(compgen -f -- "$_orventup_cur")
        _orventup_reply "${candidates[@]}"
        ;;
    esac
    return 0
}

complete -F _orventup orventup
complete -F _orventup_modem orventup-modem
complete -F _orventup_station orventup-station
