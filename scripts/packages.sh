# shellcheck shell=bash
# Sourced by the scripts: install_missing PACKAGE... looks for what each Debian package brings
# (its command, or its library through pkg-config) and does nothing when all are there. On Debian
# it installs the missing packages with apt-get (with sudo when not root); elsewhere it names what
# is missing and stops the script.

# How to see that a package's part is there, whatever system this is.
package_present() {
    case $1 in
    cmake) command -v cmake ;;
    ninja-build) command -v ninja ;;
    g++) command -v g++ ;;
    clang) command -v clang++ ;;
    libclang-rt-*-dev) fuzzer_links ;;
    pkg-config) command -v pkg-config ;;
    libgtest-dev | libgmock-dev | libbenchmark-dev | libncurses-dev | nlohmann-json3-dev | nettle-dev)
        library_present "$(library_of "$1")" ;;
    srecord) command -v srec_cat ;;
    tmux) command -v tmux ;;
    scdoc) command -v scdoc ;;
    dpkg-dev) command -v dpkg-shlibdeps ;;
    man-db) command -v man ;;
    lintian) command -v lintian ;;
    git) command -v git ;;
    ser2net) command -v ser2net || [ -x /usr/sbin/ser2net ] ;;
    *) command -v dpkg-query && dpkg-query -W -f='${Status}' "$1" | grep -q "install ok installed" ;;
    esac
} >/dev/null 2>&1

# What package_present looks for, for the message off Debian.
package_part() {
    case $1 in
    ninja-build) echo "the command ninja" ;;
    clang) echo "the command clang++" ;;
    libclang-rt-*-dev) echo "clang's fuzzer runtime (clang++ -fsanitize=fuzzer)" ;;
    libgtest-dev | libgmock-dev | libbenchmark-dev | libncurses-dev | nlohmann-json3-dev | nettle-dev)
        echo "a library that pkg-config knows as $(library_of "$1")" ;;
    srecord) echo "the command srec_cat" ;;
    dpkg-dev) echo "the command dpkg-shlibdeps" ;;
    man-db) echo "the command man" ;;
    ser2net) echo "the command ser2net (in /usr/sbin)" ;;
    cmake | g++ | pkg-config | tmux | scdoc | lintian | git) echo "the command $1" ;;
    *) echo "what it installs" ;;
    esac
}

library_of() {
    case $1 in
    libgtest-dev) echo gtest ;;
    libgmock-dev) echo gmock ;;
    libbenchmark-dev) echo benchmark ;;
    libncurses-dev) echo ncursesw ;;
    nlohmann-json3-dev) echo nlohmann_json ;;
    nettle-dev) echo nettle ;;
    esac
}

library_present() {
    command -v pkg-config && pkg-config --exists "$1"
}

# clang++ links a fuzz target: the compiler and its fuzzer runtime are both there.
fuzzer_links() {
    command -v clang++ || return 1
    local out
    out=$(mktemp) || return 1
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
        clang++ -fsanitize=fuzzer -x c++ - -o "$out"
    local status=$?
    rm -f "$out"
    return $status
}

is_debian() {
    [ -r /etc/debian_version ] && command -v apt-get >/dev/null 2>&1
}

install_missing() {
    local missing=() p sudo_cmd=""
    for p in "$@"; do
        package_present "$p" || missing+=("$p")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    if ! is_debian; then
        echo "${0##*/}: missing, install them and run again:" >&2
        for p in "${missing[@]}"; do
            echo "  $(package_part "$p") (Debian package $p)" >&2
        done
        exit 1
    fi
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
}
