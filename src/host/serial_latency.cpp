#include "host/serial_latency.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace host {
namespace {

// The timer's value in milliseconds; 0 when there is no timer file or it holds no number.
int timer_read(const std::string& path, std::string& text) {
    std::ifstream file(path);
    if (!file || !std::getline(file, text)) return 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && value > 0 && value < 256 ? static_cast<int>(value) : 0;
}

// 0 when written, else the system's error number.
int timer_write(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    if (!file) return errno != 0 ? errno : EACCES;
    file << text << '\n';
    file.close();
    return file ? 0 : (errno != 0 ? errno : EIO);
}

// 0 when the flag is set now (by us or before), else the system's error number.
int flag_set(int fd, bool& changed) {
    changed = false;
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return errno;
    if (serial.flags & ASYNC_LOW_LATENCY) return 0;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &serial) != 0) return errno;
    changed = true;
    return 0;
}

}  // namespace

std::string serial_kernel_name(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return "";
    const char* slash = std::strrchr(resolved, '/');
    return slash != nullptr ? slash + 1 : resolved;
}

LatencySaved serial_latency_lower(int fd, const std::string& name, std::string& notice,
                                  const std::string& sysfs_tty) {
    LatencySaved saved;
    notice.clear();
    if (name.empty()) return saved;
    const std::string timer = sysfs_tty + "/" + name + "/device/latency_timer";
    std::string before;
    const int millis = timer_read(timer, before);
    if (millis == 0) {
        // No timer to read: the driver's flag is all there is, where it has one.
        flag_set(fd, saved.flag_set);
        return saved;
    }
    if (millis <= LOW_LATENCY_MILLIS) return saved;
    errno = 0;
    const int timer_error = timer_write(timer, std::to_string(LOW_LATENCY_MILLIS));
    if (timer_error == 0) {
        saved.timer_path = timer;
        saved.timer_value = before;
        return saved;
    }
    // The driver lowers its timer for the flag too, and the flag needs no privilege.
    if (flag_set(fd, saved.flag_set) == 0) return saved;
    notice =
        name + ": the adapter holds what it receives for up to " + std::to_string(millis) +
        " ms (its latency timer), which slows every answer of the modem; it cannot be set to " +
        std::to_string(LOW_LATENCY_MILLIS) + " ms (" + std::strerror(timer_error) +
        "). As root: echo " + std::to_string(LOW_LATENCY_MILLIS) + " > " + timer;
    return saved;
}

void serial_latency_restore(int fd, const LatencySaved& saved) {
    serial_latency_put_back(fd, saved.timer_path.c_str(), saved.timer_value.c_str(),
                            saved.flag_set);
}

void serial_latency_put_back(int fd, const char* timer_path, const char* timer_value,
                             bool flag_set) {
    if (timer_path[0] != '\0') {
        const int timer = open(timer_path, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (timer >= 0) {
            ssize_t ignored = write(timer, timer_value, strlen(timer_value));
            ignored = write(timer, "\n", 1);
            (void)ignored;
            close(timer);
        }
    }
    if (flag_set) {
        serial_struct serial{};
        if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
            serial.flags &= ~ASYNC_LOW_LATENCY;
            ioctl(fd, TIOCSSERIAL, &serial);
        }
    }
}

}  // namespace host
