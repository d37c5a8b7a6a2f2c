// The host serial device backend. Settings go through the kernel's termios2 interface so that
// any speed the divisor gives (2000, 7200, 14400, 28800 bit/s among them) is set as it is. A byte
// is handed to the kernel only when the device's output queue is empty, and the UART's
// transmitter is held while one waits: the program then never runs more than a character or two
// ahead of the wire, and the peer's XOFF stops it as on a PC.
#include "host/serial_device.h"

// termios2 and its constants; the C library's termios.h must stay out of this file.
#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/major.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fstream>

#include "host/descriptor_line.h"
#include "host/serial_latency.h"
#include "host/signal_guard.h"
#include "pc/bus.h"
#include "pc/machine.h"

namespace host {
namespace {

// How often a byte waiting for the kernel's queue to drain looks again, in parts of a character.
constexpr pc::Time DRAIN_LOOKS_PER_CHARACTER = 4;
constexpr pc::Time SHORTEST_LOOK = 100 * pc::NANOS_PER_MICRO;
constexpr const char* IN_USE = "in use by another program";
uint32_t refuse_above = 0;

// What an end signal must put back of each open device, in fields a signal handler can read: the
// settings found at open, the exclusive-use flag, the latency timer or flag. A slot is filled
// before its device is handed out and emptied after its settings were put back at close, before
// the descriptor goes.
struct SignalSlot {
    volatile sig_atomic_t used;
    int fd;
    termios2 saved;
    char timer_path[256];
    char timer_value[16];
    bool flag_set;
};
constexpr int SIGNAL_SLOTS = 4;
SignalSlot signal_slots[SIGNAL_SLOTS];

void put_back_on_signal() {
    for (SignalSlot& slot : signal_slots) {
        if (!slot.used) continue;
        serial_latency_put_back(slot.fd, slot.timer_path, slot.timer_value, slot.flag_set);
        ioctl(slot.fd, TCSETS2, &slot.saved);
        ioctl(slot.fd, TIOCNXCL);
    }
}

void signal_slot_fill(int fd, const termios2& saved, const LatencySaved& latency) {
    for (SignalSlot& slot : signal_slots) {
        if (slot.used) continue;
        slot.fd = fd;
        slot.saved = saved;
        // A timer path too long for the slot is put back by the ordinary close only.
        const bool fits = latency.timer_path.size() < sizeof slot.timer_path &&
                          latency.timer_value.size() < sizeof slot.timer_value;
        std::memcpy(slot.timer_path, fits ? latency.timer_path.c_str() : "",
                    fits ? latency.timer_path.size() + 1 : 1);
        std::memcpy(slot.timer_value, fits ? latency.timer_value.c_str() : "",
                    fits ? latency.timer_value.size() + 1 : 1);
        slot.flag_set = latency.flag_set;
        slot.used = 1;
        signal_guard_add(put_back_on_signal);
        return;
    }
}

void signal_slot_empty(int fd) {
    for (SignalSlot& slot : signal_slots) {
        if (slot.used && slot.fd == fd) slot.used = 0;
    }
}

class Device final : public HostSerialDevice,
                     public DescriptorLine::Owner,
                     public std::enable_shared_from_this<Device> {
  public:
    Device(std::string path, int fd, const termios2& saved, bool modem_lines, bool output_queue,
           const LatencySaved& latency, std::string notice)
        : line_(fd, std::move(path), *this),
          saved_(saved),
          modem_lines_(modem_lines),
          output_queue_(output_queue),
          latency_(latency),
          notice_(std::move(notice)) {}
    ~Device() override { line_.close(); }

    void attach(int com) override;
    bool silent() const override { return !line_.open(); }
    const std::string& path() const override { return line_.name(); }
    const std::string& notice() const override { return notice_; }

    void transmit(uint8_t byte, const pc::LineFormat& format) override;
    void format_changed(const pc::LineFormat& format) override;
    void modem_control(bool dtr, bool rts) override;
    pc::ModemLines modem_lines() override;

    void bytes_read(const uint8_t* bytes, size_t size) override;
    void writable() override { pump(); }
    void closing(int fd) override;
    void lost() override;

  private:
    void pump();

    DescriptorLine line_;
    termios2 saved_;
    bool modem_lines_;
    // The kernel drains what is written at the wire's speed (a serial port). A pseudo-terminal has
    // no such queue: what is written is at the far side at once.
    bool output_queue_;
    LatencySaved latency_;
    std::string notice_;
    std::deque<uint8_t> waiting_;
    pc::LineFormat format_;
    pc::EventId look_again_ = 0;
};

void Device::attach(int com) {
    line_.attach(com, shared_from_this(), false);
    waiting_.clear();
    look_again_ = 0;
}

void Device::bytes_read(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i)
        line_.port()->receive(bytes[i], line_.far_format());
}

void Device::transmit(uint8_t byte, const pc::LineFormat& format) {
    if (!line_.open() || line_.muted()) return;
    format_ = format;
    waiting_.push_back(byte);
    pump();
}

void Device::pump() {
    if (!line_.open()) return;
    const int fd = line_.fd();
    bool blocked = false;
    while (!waiting_.empty()) {
        int queued = 0;
        if (output_queue_ && ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) break;
        ssize_t put = write(fd, &waiting_.front(), 1);
        if (put == 1) {
            waiting_.pop_front();
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && errno == EAGAIN) {
            blocked = true;  // a pseudo-terminal whose far side reads nothing
            break;
        } else {
            line_.lose();
            return;
        }
    }
    line_.port()->transmitter_hold(!waiting_.empty());
    line_.watch_output(blocked);
    if (waiting_.empty() || blocked || look_again_) return;
    // The kernel's queue drains at the wire's speed: look again within the character.
    pc::Time wait = std::max(character_nanos(format_) / DRAIN_LOOKS_PER_CHARACTER, SHORTEST_LOOK);
    std::weak_ptr<Device> self = weak_from_this();
    look_again_ = pc::event_at(pc::now() + wait, [self] {
        if (auto device = self.lock()) {
            device->look_again_ = 0;
            device->pump();
        }
    });
}

void Device::format_changed(const pc::LineFormat& format) {
    format_ = format;
    if (!line_.open() || format.speed == 0) return;  // no speed to set: the device keeps its own
    const int fd = line_.fd();
    termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return;
    t.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    static constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= BOTHER | SIZES[std::clamp(format.data_bits, uint8_t{5}, uint8_t{8}) - 5];
    t.c_cflag |= BOTHER << IBSHIFT;
    if (format.stop_bits == 2) t.c_cflag |= CSTOPB;
    if (format.parity != 'N') t.c_cflag |= PARENB;
    if (format.parity == 'O' || format.parity == 'M') t.c_cflag |= PARODD;
    if (format.parity == 'M' || format.parity == 'S') t.c_cflag |= CMSPAR;
    t.c_ispeed = t.c_ospeed = format.speed;
    termios2 taken{};
    bool set = (refuse_above == 0 || format.speed <= refuse_above) && ioctl(fd, TCSETS2, &t) == 0;
    bool read_back = set && ioctl(fd, TCGETS2, &taken) == 0;
    if (read_back && pc::speed_taken(format.speed, taken.c_ospeed)) {
        line_.format_taken(format);
        return;
    }
    if (read_back) {
        pc::LineFormat runs_at = format;  // the framing was taken, the speed is another
        runs_at.speed = taken.c_ospeed;
        line_.far_format_set(runs_at);
    }
    line_.format_refused(format.speed, "device");
}

pc::ModemLines Device::modem_lines() {
    if (!line_.open())
        return pc::ModemLines{false, false, false, false};  // gone: nothing drives them
    int bits = 0;
    if (!modem_lines_ || ioctl(line_.fd(), TIOCMGET, &bits) != 0) return {};
    return pc::ModemLines{(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CAR) != 0,
                          (bits & TIOCM_RNG) != 0};
}

void Device::modem_control(bool dtr, bool rts) {
    if (!line_.open() || !modem_lines_) return;  // a pseudo-terminal has no such lines
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (TIOCM_DTR | TIOCM_RTS) & ~on;
    if (on) ioctl(line_.fd(), TIOCMBIS, &on);
    if (off) ioctl(line_.fd(), TIOCMBIC, &off);
}

void Device::lost() {
    pc::event_cancel(look_again_);
    look_again_ = 0;
    waiting_.clear();
}

void Device::closing(int fd) {
    serial_latency_restore(fd, latency_);
    ioctl(fd, TCSETS2, &saved_);
    ioctl(fd, TIOCNXCL);
    signal_slot_empty(fd);
}

}  // namespace

// Raw mode: bytes pass untouched both ways, no echo, no signals, no flow control of the host's,
// the modem's carrier ignored; 9600 8N1 until the program programs its own. Read back to see
// that the device took it.
bool serial_raw_mode(int fd) {
    termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_iflag = IGNBRK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = t.c_ospeed = 9600;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    termios2 taken;
    if (ioctl(fd, TCSETS2, &t) != 0 || ioctl(fd, TCGETS2, &taken) != 0) return false;
    return (taken.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP)) == 0 && taken.c_lflag == 0 &&
           (taken.c_cflag & (CRTSCTS | CSIZE | CLOCAL)) == (CS8 | CLOCAL);
}

void host_serial_refuse_above(uint32_t speed) {
    refuse_above = speed;
}

std::string host_serial_open_failure(const std::string& path, int error_number) {
    if (error_number == EBUSY) {
        return path + ": " + IN_USE + " (it has the device for its sole use)";
    }
    std::string text = path + ": " + std::strerror(error_number);
    struct stat st;
    if ((error_number != EACCES && error_number != EPERM) || stat(path.c_str(), &st) != 0) {
        return text;
    }
    // A group is worth joining only when its members may both read and write the device.
    constexpr mode_t GROUP_READ_WRITE = S_IRGRP | S_IWGRP;
    const group* owning_group = getgrgid(st.st_gid);
    if ((st.st_mode & GROUP_READ_WRITE) == GROUP_READ_WRITE && owning_group != nullptr) {
        return text + " (the group " + owning_group->gr_name +
               " may read and write it: add your user to that group and log in again)";
    }
    const passwd* owner = getpwuid(st.st_uid);
    const std::string who = owner != nullptr ? owner->pw_name : "user " + std::to_string(st.st_uid);
    return text + " (only its owner " + who +
           " may open it: users get access through a udev rule that gives the device to a group" +
           " with read and write, on Debian usually dialout, and membership of that group)";
}

std::shared_ptr<HostSerialDevice> host_serial_open(const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = host_serial_open_failure(path, errno);
        return nullptr;
    }
    auto refuse = [&](const std::string& why) {
        close(fd);
        error = path + ": " + why;
        return nullptr;
    };
    termios2 saved;
    if (ioctl(fd, TCGETS2, &saved) != 0) return refuse("not a serial device or terminal");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(std::string(IN_USE) + " (it holds its lock)");
    // A program that takes no lock (a terminal program) would swallow the modem's answers: it is
    // found among the openers of the device. A pseudo-terminal's master holder is its peer.
    struct stat opened;
    if (fstat(fd, &opened) == 0) {
        const unsigned device_major = major(opened.st_rdev);
        const bool pty = device_major >= UNIX98_PTY_SLAVE_MAJOR &&
                         device_major < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
        const long index = pty ? static_cast<long>((device_major - UNIX98_PTY_SLAVE_MAJOR) * 256 +
                                                   minor(opened.st_rdev))
                               : -1;
        const std::string other = host_serial_other_opener(opened.st_rdev, index);
        if (!other.empty()) {
            close(fd);
            error = path + " is open in " + other;
            return nullptr;
        }
    }
    if (ioctl(fd, TIOCEXCL) != 0) return refuse(std::strerror(errno));
    if (!serial_raw_mode(fd)) {
        ioctl(fd, TCSETS2, &saved);
        ioctl(fd, TIOCNXCL);
        return refuse("the device does not take raw mode");
    }
    // What arrived before the program was there is no answer to anything it sent.
    ioctl(fd, TCFLSH, TCIFLUSH);
    std::string notice;
    LatencySaved latency = serial_latency_lower(fd, serial_kernel_name(path), notice);
    int lines = 0;
    bool modem_lines = ioctl(fd, TIOCMGET, &lines) == 0;
    struct stat st;
    bool pseudo_terminal = fstat(fd, &st) == 0 && major(st.st_rdev) >= UNIX98_PTY_SLAVE_MAJOR &&
                           major(st.st_rdev) < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
    signal_slot_fill(fd, saved, latency);
    return std::make_shared<Device>(path, fd, saved, modem_lines, !pseudo_terminal, latency,
                                    notice);
}

}  // namespace host
