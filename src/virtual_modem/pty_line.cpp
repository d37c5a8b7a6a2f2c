// The pseudo-terminal pair behind the modem process. Settings go through the kernel's termios2
// interface (arbitrary speeds, as the program sets them); the C library's termios.h stays out.
#include "virtual_modem/pty_line.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/serial_device.h"

namespace vmodem {
namespace {

std::string system_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

PtyLine::~PtyLine() {
    close_all();
}

void PtyLine::close_all() {
    for (int* fd : {&watch_, &hold_, &master_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

bool PtyLine::open(std::string& error) {
    close_all();
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        error = system_error("cannot create a pseudo-terminal");
        return false;
    }
    const char* name = nullptr;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || (name = ptsname(master_)) == nullptr) {
        error = system_error("cannot unlock the pseudo-terminal");
        close_all();
        return false;
    }
    far_path_ = name;
    // The modem's own end is raw as the kernel makes it; the far end starts raw too, so that
    // nothing the modem sends is echoed back to it before a program has set the line up.
    hold_ = ::open(far_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (hold_ < 0) {
        error = system_error(far_path_.c_str());
        close_all();
        return false;
    }
    host::serial_raw_mode(hold_);
    // Opened after the hold, so every open and close the watch reports is someone else's.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || inotify_add_watch(watch_, far_path_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        error = system_error("cannot watch the pseudo-terminal");
        close_all();
        return false;
    }
    openers_ = 0;
    waiting_.clear();
    return true;
}

short PtyLine::master_events() const {
    return static_cast<short>(POLLIN | (waiting_.empty() ? 0 : POLLOUT));
}

pc::LineFormat PtyLine::format() const {
    pc::LineFormat format;
    termios2 t{};
    if (ioctl(master_, TCGETS2, &t) != 0) return format;  // the far end's, seen from ours
    format.speed = t.c_ospeed;
    static constexpr uint8_t SIZES[] = {5, 6, 7, 8};
    format.data_bits = SIZES[(t.c_cflag & CSIZE) / CS6];
    format.parity = !(t.c_cflag & PARENB)  ? 'N'
                    : (t.c_cflag & CMSPAR) ? ((t.c_cflag & PARODD) ? 'M' : 'S')
                    : (t.c_cflag & PARODD) ? 'O'
                                           : 'E';
    format.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return format;
}

void PtyLine::watch_ready() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t got = read(watch_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->mask & IN_OPEN) ++openers_;
            if ((event->mask & IN_CLOSE) && openers_ > 0 && --openers_ == 0) peer_gone();
            // Events were lost: someone may still be there; the next close tells.
            if (event->mask & IN_Q_OVERFLOW) openers_ = std::max(openers_, 1);
            at += sizeof(inotify_event) + event->len;
        }
    }
}

void PtyLine::peer_gone() {
    ioctl(hold_, TIOCNXCL);
    ioctl(hold_, TCFLSH, TCIFLUSH);
    waiting_.clear();
}

std::vector<uint8_t> PtyLine::receive() {
    std::vector<uint8_t> bytes;
    uint8_t buffer[512];
    for (;;) {
        ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;  // nothing more for now
    }
    return bytes;
}

void PtyLine::send(uint8_t byte, const pc::LineFormat& format) {
    if (!peer_present() || !(format == this->format())) return;
    waiting_.push_back(byte);
    send_waiting();
}

void PtyLine::flood(std::string_view bytes) {
    if (!peer_present()) return;
    std::string block;
    while (block.size() < 4096)
        block += bytes;
    while (write(master_, block.data(), block.size()) > 0) {
    }
}

void PtyLine::send_waiting() {
    while (!waiting_.empty()) {
        ssize_t put = write(master_, &waiting_.front(), 1);
        if (put == 1) {
            waiting_.pop_front();
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the far end's input is full: the program is not reading
        }
    }
}

}  // namespace vmodem
