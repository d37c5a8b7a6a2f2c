// The serial ports of this machine, for `orventup --list-ports` and `orventup-station
// --list-ports`, and for the refusal of a run with no device behind any COM port: the names in
// /dev/serial/by-id with the device each points to, /dev/ttyUSB*, /dev/ttyACM*, and the
// /dev/ttyS* whose driver found a UART there (not the placeholder ports a PC kernel makes).
// For each: what it is (a USB device's vendor and product numbers, maker, product and serial
// number from sysfs; a UART's type, I/O port and IRQ), whether this user may open it (and the
// command that gives the access when the device's group has it), and whether another process has
// it open (serial_openers.h). A small library of its own (orv_serial_ports) with the opener check,
// which both commands link.
//
// Index:
//   serial_ports_find     the ports under a root (/ for this machine; a fixture's for tests)
//   serial_port_line      one port as one line of the list
//   serial_ports_lines    the list: a line for each port, or one line saying there is none
//   serial_ports_named    the ports' paths in one text, for a message
//   serial_ports_lookup   this machine as this user sees it (its root set by tests only)
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace host {

// Who would open the ports. Whether they may is told from each device's owner, group and mode,
// and for the real user also asked of the system (access(2), which knows of ACLs).
struct PortUser {
    uid_t uid = 0;
    std::string name;
    std::vector<gid_t> groups;     // of this login: the effective group and the supplementary
    std::vector<gid_t> member_of;  // as the group database has it now (a group joined after the
                                   // login began is here and not in groups)
    bool ask_system = false;
};

struct PortLookup {
    std::string root = "/";  // the folder that holds dev/ and sys/
    PortUser user;
    // The process that has the device open besides this one, "NAME (pid N)", or "" for none;
    // given the device's path as listed and its device number (0 when it is no character device).
    std::function<std::string(const std::string& path, dev_t device)> opener;
};

struct SerialPort {
    std::string path;                // "/dev/ttyUSB0", as seen from the root
    std::vector<std::string> by_id;  // the /dev/serial/by-id names that point to it
    std::string what;                // "USB 0403:6001 FTDI FT232R USB UART, serial A1B2C3"
    std::string access;              // "you may open it", or why not and what gives the access
    // "open in minicom (pid 1234)"; "no other program has it open" (for root, who sees every
    // process), "no program of yours has it open" (for another user)
    std::string opener;
};

// The ports under lookup.root, in order of their names (ttyS2 before ttyS10).
std::vector<SerialPort> serial_ports_find(const PortLookup& lookup);
// "/dev/ttyUSB0 (/dev/serial/by-id/usb-...): USB 0403:6001 ..., serial A1B2C3; you may open it;
// no other program has it open"; texts from outside shown with their control bytes escaped.
std::string serial_port_line(const SerialPort& port);
// The lines of the list: one per port, or "no serial ports found (...)" when there is none.
std::vector<std::string> serial_ports_lines(const PortLookup& lookup);
// "/dev/ttyS0, /dev/ttyUSB0" (escaped); "" when there is none.
std::string serial_ports_named(const PortLookup& lookup);

// This machine and its user: the root (/ unless a test set another), the user of this process
// and the openers found in /proc.
PortLookup serial_ports_lookup();
// For tests: the root of serial_ports_lookup from now on ("" puts / back).
void serial_ports_root_set(const std::string& root);

}  // namespace host
