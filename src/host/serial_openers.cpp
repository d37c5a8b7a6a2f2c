// The openers of a character device, from /proc.
#include "host/serial_openers.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace host {
namespace {

// The pseudo-terminal master (/dev/ptmx) that a descriptor of another process may be.
constexpr unsigned PTMX_MAJOR = 5;
constexpr unsigned PTMX_MINOR = 2;

bool all_digits(const char* text) {
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

// The pseudo-terminal index that a master descriptor serves, from its fdinfo; -1 when not told.
long master_index(const std::string& fdinfo) {
    std::ifstream in(fdinfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("tty-index:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10);
    }
    return -1;
}

}  // namespace

std::string host_serial_other_opener(dev_t device, long pty_index) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return "";
    const std::string self = std::to_string(getpid());
    std::string found;
    while (found.empty()) {
        const dirent* process = readdir(proc);
        if (process == nullptr) break;
        if (!all_digits(process->d_name) || self == process->d_name) continue;
        const std::string base = std::string("/proc/") + process->d_name;
        DIR* fds = opendir((base + "/fd").c_str());
        if (fds == nullptr) continue;
        bool opener = false, peer = false;
        while (const dirent* fd = readdir(fds)) {
            if (!all_digits(fd->d_name)) continue;
            struct stat st;
            if (stat((base + "/fd/" + fd->d_name).c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
                continue;
            if (st.st_rdev == device) opener = true;
            if (pty_index >= 0 && major(st.st_rdev) == PTMX_MAJOR &&
                minor(st.st_rdev) == PTMX_MINOR &&
                master_index(base + "/fdinfo/" + fd->d_name) == pty_index)
                peer = true;
        }
        closedir(fds);
        if (!opener || peer) continue;
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        found = (name.empty() ? "another program" : name) + " (pid " + process->d_name + ")";
    }
    closedir(proc);
    return found;
}

}  // namespace host
