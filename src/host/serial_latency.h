// USB serial adapters of the common FTDI kind hold what they receive until their latency timer
// runs out (16 ms unless told otherwise) before they pass it on to the host. Every answer of the
// modem, and every XOFF, would reach the program that much late: the line asks for 1 ms wherever
// the device lets it, through its latency_timer in sysfs or, failing that, the driver's
// low-latency flag, and puts the old setting back when it lets the device go.
#pragma once

#include <string>

namespace host {

constexpr int LOW_LATENCY_MILLIS = 1;

// What to put back when the device is closed.
struct LatencySaved {
    std::string timer_path;   // the sysfs file that was lowered ("" when none)
    std::string timer_value;  // what it held before
    bool flag_set = false;    // the low-latency flag was set here
};

// The kernel's name of the device at path (ttyUSB0 for /dev/ttyUSB0 and for a link to it, such
// as one under /dev/serial/by-id); "" when the path cannot be resolved.
std::string serial_kernel_name(const std::string& path);

// Asks the device open at fd, whose kernel name is name, for a latency of 1 ms. sysfs_tty is the
// directory of the tty class (/sys/class/tty; another for tests). A device without a latency
// timer gets the low-latency flag when its driver takes it, and is left alone otherwise. When the
// device has a timer above 1 ms that can be lowered neither way,
// notice gets one line for the user: what the delay is, why it stays, and how to lower it;
// otherwise notice is left empty.
LatencySaved serial_latency_lower(int fd, const std::string& name, std::string& notice,
                                  const std::string& sysfs_tty = "/sys/class/tty");

// Puts back what serial_latency_lower changed.
void serial_latency_restore(int fd, const LatencySaved& saved);
// The same from plain texts, with only the calls a signal handler may make (open, write, close,
// ioctl): timer_path "" for no timer.
void serial_latency_put_back(int fd, const char* timer_path, const char* timer_value,
                             bool flag_set);

}  // namespace host
