#include "host/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

bool user_file_write(int fd, const std::string& path, const char* what, const std::string& bytes,
                     bool sync) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            tell_once(path, what, n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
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
