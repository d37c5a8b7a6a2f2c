// DOS file services on the host file system, and the console of the DOS process.
//
// The current drive is C:, its current directory the host's current directory and its root the
// host's /; no other drive exists. DOS names know no case, host names do: every component of a DOS
// path is looked up in its host directory without regard to case, and a file the program creates
// gets the upper-case name that DOS would have shown for it.
#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/platform.h"
#include "pc/dos.h"
#include "pc/internal/devices.h"
#include "pc/machine.h"

struct DosFile {
    FILE* stream = nullptr;  // nullptr once closed on the host, while the close goes on
    std::string host_path;
    bool writing = false;
    bool on_disk = false;   // a regular file (not a device), synced when closed
    bool failed = false;    // a write could not be stored
    bool at_end = false;    // Ctrl-Z seen or end of the host file
    int pending = EOF;      // a character read ahead after a CR
    off_t synced_size = 0;  // what a power failure would leave of a written file
};

namespace {

constexpr char CTRL_Z = 26;
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint8_t ATTRIBUTE_ARCHIVE = 0x20;
// Names tried by dos_create_unique before it gives up.
constexpr int UNIQUE_ATTEMPTS = 64;

std::vector<DosFile*> open_files;
// The directory this process holds for its run (its lock goes with the descriptor); -1 none.
int locked_directory = -1;
bool directory_lock_wanted = false;

void directory_unlock() {
    if (locked_directory < 0) return;
    ::close(locked_directory);
    locked_directory = -1;
}
std::string console_text;
bool console_echo = false;
bool console_held = false;
std::string console_held_text;  // echoed text kept back while the screen is up

uint32_t file_operations = 0;
uint32_t power_failure_at = 0;

// The power goes: data not yet synced is lost (written files shrink to what their last sync held)
// and every open file is forgotten, closing nothing of the program's own.
void power_lost() {
    for (DosFile* file : open_files) {
        // A file closed on the host already was synced before; the descriptor finds the data
        // under whatever name it has by now.
        if (file->stream != nullptr) {
            ::__fpurge(file->stream);
            if (file->writing && file->on_disk &&
                ::ftruncate(::fileno(file->stream), file->synced_size) != 0) {
                std::perror("power failure: dropping the unsynced data");
            }
            std::fclose(file->stream);
        }
        delete file;
    }
    open_files.clear();
    power_failure_at = 0;
}

// The power goes at a file operation: the process ends where it stands.
[[noreturn]] void power_failure() {
    power_lost();
    dos_exit(pc::POWER_FAILURE_EXIT);
}

// Counts one file operation, which is where a power failure may strike.
void file_operation() {
    if (++file_operations == power_failure_at) power_failure();
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && upper(a) == upper(b);
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The entry of host directory dir whose name equals name without regard to case: the exact name
// when it is there, else the first in name order, so the choice does not depend on the directory's
// order.
std::optional<std::string> match_entry(const std::string& dir, const std::string& name) {
    if (name == "." || name == "..") return name;
    struct stat st;
    if (::stat((dir + name).c_str(), &st) == 0) return name;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        if (same_ignoring_case(entry, name) && (!best || entry < *best)) best = entry;
    }
    ::closedir(d);
    return best;
}

struct HostPath {
    std::string directory;  // host directory, ends with "/" (or empty: the current directory)
    std::string name;       // host name of the last component (empty when the path names a dir)
    std::string full() const { return directory + name; }
};

// Maps a DOS path onto the host. Every directory on the way must exist. The last component is
// matched too; when it does not exist and create is set, it gets its DOS name in upper case.
std::optional<HostPath> host_path(const char* dos_path, bool create) {
    std::string path = dos_path;
    if (path.size() >= 2 && path[1] == ':') {
        if (std::toupper(static_cast<unsigned char>(path[0])) != 'C') return std::nullopt;
        path.erase(0, 2);
    }
    HostPath result;
    if (!path.empty() && is_separator(path[0])) result.directory.push_back('/');
    std::vector<std::string> components;
    std::string piece;
    for (char c : path) {
        if (is_separator(c)) {
            if (!piece.empty()) components.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) components.push_back(piece);
    if (components.empty() || is_separator(path.back())) return std::nullopt;

    for (size_t i = 0; i + 1 < components.size(); ++i) {
        std::optional<std::string> entry =
            match_entry(result.directory.empty() ? "./" : result.directory, components[i]);
        if (!entry) return std::nullopt;
        result.directory += *entry + "/";
    }
    std::optional<std::string> last =
        match_entry(result.directory.empty() ? "./" : result.directory, components.back());
    if (last) {
        result.name = *last;
    } else if (create) {
        result.name = upper(components.back());
    } else {
        return std::nullopt;
    }
    return result;
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that a new one may take the place of: none there, a link (which goes, its target left as
// it is), or a file the user may write. DOS creates over no read-only file, and over no
// directory or device; write permission alone would not tell for the superuser.
bool replaceable(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return true;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
           ::access(path.c_str(), W_OK) == 0;
}

// Makes the directory entries under dir durable (a created, renamed or deleted file).
bool sync_directory(const std::string& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string directory_of(const std::string& host_file) {
    size_t slash = host_file.rfind('/');
    return slash == std::string::npos ? std::string() : host_file.substr(0, slash + 1);
}

void forget(DosFile* file) {
    open_files.erase(std::remove(open_files.begin(), open_files.end(), file), open_files.end());
}

// The next character of the file in text mode: CR LF comes as LF, Ctrl-Z ends the file.
int text_getc(DosFile* file) {
    if (file->at_end) return EOF;
    int c = file->pending != EOF ? file->pending : std::getc(file->stream);
    file->pending = EOF;
    if (c == '\r') {
        int next = std::getc(file->stream);
        if (next == '\n') return '\n';
        file->pending = next;
    }
    if (c == EOF || c == CTRL_Z) {
        file->at_end = true;
        return EOF;
    }
    return c;
}

// ---- Find-first / find-next

// A DOS 8.3 name as its directory entry holds it: 8 name and 3 extension characters, blank-padded.
// Refuses what DOS could not show as a file name.
std::optional<std::string> dos_entry_name(const std::string& name) {
    static const char* const ALLOWED_PUNCTUATION = "!#$%&'()-@^_`{}~";
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
    if (dot != std::string::npos && ext.empty()) return std::nullopt;
    for (char c : base + ext) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && std::strchr(ALLOWED_PUNCTUATION, c) == nullptr) {
            return std::nullopt;
        }
    }
    base.resize(8, ' ');
    ext.resize(3, ' ');
    return upper(base + ext);
}

// A search pattern in the same 11-character form: "*" fills the rest of its field with "?".
std::string dos_entry_pattern(const std::string& pattern) {
    size_t dot = pattern.find('.');
    std::string fields[2] = {pattern.substr(0, dot),
                             dot == std::string::npos ? std::string() : pattern.substr(dot + 1)};
    const size_t widths[2] = {8, 3};
    std::string result;
    for (int f = 0; f < 2; ++f) {
        std::string field;
        for (char c : fields[f]) {
            if (field.size() == widths[f]) break;
            if (c == '*') {
                field.resize(widths[f], '?');
                break;
            }
            field += c;
        }
        field.resize(widths[f], ' ');
        result += field;
    }
    return upper(result);
}

bool entry_matches(const std::string& entry, const std::string& pattern) {
    for (size_t i = 0; i < entry.size(); ++i) {
        if (pattern[i] != '?' && pattern[i] != entry[i]) return false;
    }
    return true;
}

std::string shown_name(const std::string& entry) {
    std::string base = entry.substr(0, 8), ext = entry.substr(8);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

void fill_time(time_t when, DosFindData& found) {
    tm local{};
    ::localtime_r(&when, &local);
    int year = std::clamp(local.tm_year + 1900, 1980, 2107) - 1980;
    found.date = static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    found.time =
        static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// A search keeps the matches found at find-first; search_state holds its number (high 16 bits)
// and the position of the next match (low 16 bits). A few searches are kept, as each program's
// disk transfer area would keep its own.
struct Search {
    uint16_t id = 0;
    std::vector<DosFindData> matches;
};
constexpr size_t KEPT_SEARCHES = 8;
std::vector<Search> searches;
uint16_t last_search_id = 0;

int deliver(const Search& search, size_t index, DosFindData* found) {
    if (index >= search.matches.size()) return 0;
    *found = search.matches[index];
    found->search_state = (static_cast<uint32_t>(search.id) << 16) | (index + 1);
    return 1;
}

}  // namespace

// ---- Files

// A DOS file on an open host descriptor, in the standard library's mode; nullptr (and the
// descriptor closed) when it cannot be had.
DosFile* file_on(int fd, const std::string& full, const char* mode, bool writing, bool append) {
    FILE* stream = ::fdopen(fd, mode);
    if (stream == nullptr) {
        ::close(fd);
        return nullptr;
    }
    struct stat st;
    DosFile* file = new DosFile;
    file->stream = stream;
    file->host_path = full;
    file->writing = writing;
    file->on_disk = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    file->synced_size = append && file->on_disk ? st.st_size : 0;
    open_files.push_back(file);
    return file;
}

DosFile* dos_fopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    bool writing = mode[0] == 'w' || mode[0] == 'a';
    if (!writing && mode[0] != 'r') return nullptr;
    std::optional<HostPath> host = host_path(path, writing);
    if (!host) return nullptr;
    file_operation();
    std::string full = host->full();
    // Only files are opened: a device, a FIFO or a socket could block the program for ever or
    // feed it without end, and a directory is no file. The open itself must not wait for a
    // FIFO's other end; what it opened is looked at again, as it may have been swapped meanwhile.
    struct stat st;
    if (::stat(full.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
    const int access = mode[0] == 'r'   ? O_RDONLY
                       : mode[0] == 'w' ? O_WRONLY | O_CREAT | O_TRUNC
                                        : O_WRONLY | O_CREAT | O_APPEND;
    int fd = ::open(full.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    return file_on(fd, full,
                   mode[0] == 'r'   ? "rb"
                   : mode[0] == 'w' ? "wb"
                                    : "ab",
                   writing, mode[0] == 'a');
}

DosFile* dos_create_unique(const char* directory, char* path, int size) {
    if (directory == nullptr || path == nullptr || size <= 0) return nullptr;
    std::string dos_dir = directory;
    if (!dos_dir.empty() && !is_separator(dos_dir.back()) && dos_dir.back() != ':') dos_dir += '\\';
    std::string host_dir;
    if (!dos_dir.empty()) {
        std::optional<HostPath> host = host_path((dos_dir + ".").c_str(), false);
        if (!host) return nullptr;
        host_dir = host->full() + "/";
    }
    file_operation();
    static uint32_t made = 0;
    for (int attempt = 0; attempt < UNIQUE_ATTEMPTS; ++attempt) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // A name no other run is likely to pick at the same moment; one that exists is passed by.
        const uint32_t mixed = static_cast<uint32_t>(now.tv_nsec) ^
                               (static_cast<uint32_t>(::getpid()) << 12) ^ (++made * 2654435761u);
        char name[9];
        std::snprintf(name, sizeof name, "%08X", mixed);
        const std::string dos_path = dos_dir + name;
        if (dos_path.size() + 1 > static_cast<size_t>(size)) return nullptr;
        // Created here and now, never an entry that is there already, never through a link.
        int fd = ::open((host_dir + name).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return nullptr;
        std::memcpy(path, dos_path.c_str(), dos_path.size() + 1);
        return file_on(fd, host_dir + name, "wb", true, false);
    }
    return nullptr;
}

char* dos_fgets(char* buffer, int size, DosFile* file) {
    if (buffer == nullptr || file == nullptr || size <= 0 || file->writing) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = text_getc(file);
        if (c == EOF) break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return n == 0 && size > 1 ? nullptr : buffer;
}

int dos_fputs(const char* text, DosFile* file) {
    if (text == nullptr || file == nullptr || !file->writing) return -1;
    file_operation();
    for (const char* p = text; *p != '\0'; ++p) {
        if ((*p == '\n' && std::putc('\r', file->stream) == EOF) ||
            std::putc(*p, file->stream) == EOF) {
            file->failed = true;
            return -1;
        }
    }
    return 0;
}

uint32_t dos_file_size(DosFile* file) {
    if (file == nullptr || file->stream == nullptr) return 0;
    struct stat st;
    if (::fstat(::fileno(file->stream), &st) != 0 || st.st_size < 0) return 0;
    return st.st_size >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
}

int dos_fclose(DosFile* file) {
    if (file == nullptr) return -1;
    bool ok = !file->failed;
    const bool synced = file->writing && file->on_disk;
    if (file->writing) {
        file_operation();
        ok = std::fflush(file->stream) == 0 && ok;
    }
    if (synced) {
        file_operation();
        ok = ::fsync(::fileno(file->stream)) == 0 && ok;
        struct stat st;
        if (ok && ::fstat(::fileno(file->stream), &st) == 0) file->synced_size = st.st_size;
    }
    file_operation();
    ok = std::fclose(file->stream) == 0 && ok;
    file->stream = nullptr;
    if (synced) {
        file_operation();
        ok = sync_directory(directory_of(file->host_path)) && ok;
    }
    forget(file);
    delete file;
    return ok ? 0 : -1;
}

int dos_file_exists(const char* path) {
    if (path == nullptr) return 0;
    std::optional<HostPath> host = host_path(path, false);
    return host && is_regular_file(host->full()) ? 1 : 0;
}

int dos_file_replace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return 0;
    std::optional<HostPath> source = host_path(from, false);
    std::optional<HostPath> target = host_path(to, true);
    if (!source || !target || !is_regular_file(source->full())) return 0;
    if (!replaceable(target->full())) return 0;
    file_operation();
    if (::rename(source->full().c_str(), target->full().c_str()) != 0) return 0;
    file_operation();
    bool ok = sync_directory(target->directory);
    if (source->directory != target->directory) ok = sync_directory(source->directory) && ok;
    return ok ? 1 : 0;
}

int dos_file_delete(const char* path) {
    if (path == nullptr) return 0;
    std::optional<HostPath> host = host_path(path, false);
    if (!host || !is_regular_file(host->full())) return 0;
    file_operation();
    if (::unlink(host->full().c_str()) != 0) return 0;
    file_operation();
    sync_directory(host->directory);
    return 1;
}

// ---- The run's directory

int dos_directory_lock() {
    if (!directory_lock_wanted) return -1;
    struct stat here;
    if (::stat(".", &here) != 0) return -1;
    if (locked_directory >= 0) {
        struct stat held;
        if (::fstat(locked_directory, &held) == 0 && held.st_dev == here.st_dev &&
            held.st_ino == here.st_ino) {
            return 1;
        }
        directory_unlock();
    }
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        return why == EWOULDBLOCK ? 0 : -1;
    }
    locked_directory = fd;
    return 1;
}

// ---- Find-first / find-next

int dos_find_first(const char* pattern, uint16_t attributes, DosFindData* found) {
    if (pattern == nullptr || found == nullptr) return 0;
    // A pattern may name a directory before its last component; the search runs there.
    std::string text = pattern;
    size_t cut = text.find_last_of("\\/:");
    std::string dir = "./";
    if (cut != std::string::npos) {
        std::string dos_dir = text.substr(0, cut + 1);
        if (dos_dir.size() == 2 && dos_dir[1] == ':')
            dos_dir += ".";
        else if (is_separator(dos_dir.back()))
            dos_dir += ".";
        std::optional<HostPath> host = host_path(dos_dir.c_str(), false);
        if (!host) return 0;
        dir = host->full() + "/";
        text = text.substr(cut + 1);
    }
    std::string wanted = dos_entry_pattern(text);

    Search search;
    search.id = ++last_search_id;
    std::vector<std::string> seen;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return 0;
    while (dirent* e = ::readdir(d)) {
        std::optional<std::string> entry = dos_entry_name(e->d_name);
        if (!entry || !entry_matches(*entry, wanted)) continue;
        struct stat st;
        if (::stat((dir + e->d_name).c_str(), &st) != 0) continue;
        bool directory = S_ISDIR(st.st_mode);
        if (!(S_ISREG(st.st_mode) || (directory && (attributes & ATTRIBUTE_DIRECTORY)))) continue;
        // Two host names that differ only in case are one DOS name: the first in name order.
        if (std::find(seen.begin(), seen.end(), *entry) != seen.end()) continue;
        seen.push_back(*entry);
        DosFindData data{};
        std::string name = shown_name(*entry);
        std::memcpy(data.name, name.c_str(), name.size() + 1);
        data.attributes = directory ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
        data.size = static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
        fill_time(st.st_mtime, data);
        search.matches.push_back(data);
    }
    ::closedir(d);
    // Host directories have no order of their own worth keeping; name order makes runs repeatable.
    std::sort(
        search.matches.begin(), search.matches.end(),
        [](const DosFindData& a, const DosFindData& b) { return std::strcmp(a.name, b.name) < 0; });
    if (searches.size() == KEPT_SEARCHES) searches.erase(searches.begin());
    searches.push_back(std::move(search));
    return deliver(searches.back(), 0, found);
}

int dos_find_next(DosFindData* found) {
    if (found == nullptr) return 0;
    uint16_t id = static_cast<uint16_t>(found->search_state >> 16);
    for (const Search& search : searches) {
        if (search.id == id) return deliver(search, found->search_state & 0xFFFF, found);
    }
    return 0;
}

// ---- Console

namespace {

std::string (*console_echo_filter)(std::string_view text) = nullptr;

// What the echo writes of text: the filter's form of each run between its line ends.
std::string console_echoed(const char* text) {
    if (console_echo_filter == nullptr) return text;
    std::string echoed;
    const std::string_view all(text);
    for (size_t at = 0; at < all.size();) {
        const size_t end = std::min(all.find_first_of("\r\n", at), all.size());
        echoed += console_echo_filter(all.substr(at, end - at));
        if (end < all.size()) echoed += all[end];
        at = end + 1;
    }
    return echoed;
}

}  // namespace

void console_write(const char* text) {
    if (text == nullptr) return;
    console_text += text;
    if (console_echo && console_held) {
        console_held_text += console_echoed(text);
    } else if (console_echo) {
        std::fputs(console_echoed(text).c_str(), stdout);
        std::fflush(stdout);
    }
}

namespace pc {

std::string dos_host_path(const char* dos_path) {
    if (dos_path == nullptr || dos_path[0] == '\0') return {};
    std::optional<HostPath> host = host_path(dos_path, false);
    return host && is_regular_file(host->full()) ? host->full() : std::string();
}

const std::string& console_output() {
    return console_text;
}
void console_clear() {
    console_text.clear();
}
void console_echo_set(bool on) {
    console_echo = on;
}
void console_echo_filter_set(std::string (*filter)(std::string_view text)) {
    console_echo_filter = filter;
}
void console_echo_hold(bool hold) {
    console_held = hold;
    if (hold || console_held_text.empty()) return;
    std::fputs(console_held_text.c_str(), stdout);
    std::fflush(stdout);
    console_held_text.clear();
}

void dos_reset(const MachineOptions& options) {
    power_failure_at = 0;
    while (!open_files.empty())
        dos_fclose(open_files.back());
    searches.clear();
    file_operations = 0;
    console_held = false;
    console_held_text.clear();
    directory_unlock();
    directory_lock_wanted = options.directory_lock;
}

void dos_power_lost() {
    power_lost();
    // The lock went with the process that died.
    directory_unlock();
}

void dos_power_failure_at(uint32_t operation) {
    power_failure_at = operation == 0 ? 0 : file_operations + operation;
}

uint32_t dos_file_operations() {
    return file_operations;
}

}  // namespace pc
