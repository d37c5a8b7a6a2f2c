#include "host/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/json_lines.h"

namespace host {
namespace {

struct Prepared {
    std::string path;
    int fd = -1;
    bool created = false;
};
std::vector<Prepared> prepared;
// The files whose failure was told, by what they are and their path: each is told once.
std::vector<std::string> told;
std::vector<std::string> failures;

// What a descriptor that takes no more for now (a terminal, a socket, a FIFO whose reader is
// behind) holds back: the rest of a write it took in part, which goes first at the next write
// (so that no half of one is followed by another), and how many writes it dropped whole.
struct Backlog {
    int fd;
    std::string file;  // what it is and its path, for the message
    std::string rest;
    unsigned long dropped = 0;
};
std::vector<Backlog> backlogs;

Backlog& backlog_of(int fd, const std::string& file) {
    for (Backlog& backlog : backlogs) {
        if (backlog.fd == fd) return backlog;
    }
    backlogs.push_back({fd, file, "", 0});
    return backlogs.back();
}

Backlog* backlog_find(int fd) {
    for (Backlog& backlog : backlogs) {
        if (backlog.fd == fd) return &backlog;
    }
    return nullptr;
}

// The rest held back for fd, written if it can be now: 0 when none is left, else as put.
int rest_put(Backlog& backlog) {
    size_t done = 0;
    const int error = write_all(backlog.fd, backlog.rest, done);
    backlog.rest.erase(0, done);
    return error;
}

void dropped_tell(const Backlog& backlog) {
    if (backlog.dropped == 0) return;
    failures.push_back(backlog.file + ": " + std::to_string(backlog.dropped) +
                       (backlog.dropped == 1 ? " write" : " writes") +
                       " dropped whole, its reader did not keep up");
}

int open_for_append(const std::string& path) {
    struct stat found {};
    const bool exists = ::stat(path.c_str(), &found) == 0;
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
    if (!exists || S_ISREG(found.st_mode)) {
        flags |= O_CREAT;
    } else {
        flags |= O_NONBLOCK | O_NOCTTY;
    }
    return ::open(path.c_str(), flags, 0644);
}

void tell_once(const std::string& path, const char* what, int error) {
    const std::string file = std::string(what) + " " + path;
    for (const std::string& known : told) {
        if (known == file) return;
    }
    told.push_back(file);
    failures.push_back(file + " could not be written: " + std::strerror(error));
}

}  // namespace

bool user_file_prepare(const std::string& path, std::string& error) {
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    const int fd = open_for_append(path);
    if (fd < 0) {
        error = errno == ENXIO ? "a FIFO that no process reads" : std::strerror(errno);
        return false;
    }
    struct stat found {};
    if (::fstat(fd, &found) == 0 && S_ISDIR(found.st_mode)) {
        ::close(fd);
        error = std::strerror(EISDIR);
        return false;
    }
    prepared.push_back({path, fd, !existed});
    return true;
}

int user_file_open(const std::string& path) {
    for (size_t i = 0; i < prepared.size(); ++i) {
        if (prepared[i].path != path) continue;
        const int fd = prepared[i].fd;
        prepared.erase(prepared.begin() + static_cast<long>(i));
        return fd;
    }
    return open_for_append(path);
}

std::vector<std::string> user_file_failures_take() {
    for (const Backlog& backlog : backlogs)
        dropped_tell(backlog);
    backlogs.clear();
    std::vector<std::string> taken;
    taken.swap(failures);
    told.clear();
    return taken;
}

void user_files_abandon() {
    for (const Prepared& file : prepared) {
        ::close(file.fd);
        if (file.created) ::unlink(file.path.c_str());
    }
    prepared.clear();
}

void user_file_done(int fd) {
    Backlog* backlog = backlog_find(fd);
    if (backlog == nullptr) return;
    if (!backlog->rest.empty() && rest_put(*backlog) != 0) ++backlog->dropped;
    dropped_tell(*backlog);
    backlogs.erase(backlogs.begin() + (backlog - backlogs.data()));
}

bool user_file_write(int fd, const std::string& path, const char* what, const std::string& bytes,
                     bool sync) {
    const std::string file = std::string(what) + " " + path;
    // The rest of a write taken in part goes first; while it cannot, what comes is dropped whole.
    if (Backlog* backlog = backlog_find(fd); backlog != nullptr && !backlog->rest.empty()) {
        const int error = rest_put(*backlog);
        if (error == EAGAIN) {
            ++backlog->dropped;
            return false;
        }
        if (error != 0) {
            tell_once(path, what, error);
            return false;
        }
    }
    size_t done = 0;
    const int error = write_all(fd, bytes, done);
    if (error == EAGAIN && done == 0) {
        ++backlog_of(fd, file).dropped;
        return false;
    }
    if (error == EAGAIN) {
        backlog_of(fd, file).rest = bytes.substr(done);
        return true;  // it goes whole, later
    }
    if (error != 0) {
        tell_once(path, what, error);
        return false;
    }
    struct stat found {};
    const bool fstat_done = ::fstat(fd, &found) == 0;
    const bool regular = fstat_done && S_ISREG(found.st_mode);
    // A file removed (or its directory) while open takes writes that nobody will read.
    if (regular && found.st_nlink == 0) {
        tell_once(path, what, ENOENT);
        return false;
    }
    if (sync && regular && ::fsync(fd) != 0) {
        tell_once(path, what, errno);
        return false;
    }
    return true;
}

}  // namespace host
