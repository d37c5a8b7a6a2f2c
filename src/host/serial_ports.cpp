// The serial ports of this machine (see serial_ports.h), from /dev and /sys under a root.
#include "host/serial_ports.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "host/serial_openers.h"
#include "host/shown_text.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string lookup_root = "/";

// The kinds of device listed by their kernel names: the prefix, then the port's number.
constexpr const char* LISTED_PREFIXES[] = {"ttyS", "ttyACM", "ttyUSB"};

// The UART types of the kernel's serial core that a PC's ports have (its "type" file in sysfs;
// 0 is a port where no UART answered).
struct UartType {
    int number;
    const char* name;
};
constexpr UartType UART_TYPES[] = {{1, "8250"},   {2, "16450"},   {3, "16550"},
                                   {4, "16550A"}, {6, "16650"},   {7, "16650V2"},
                                   {8, "16750"},  {13, "16C950"}, {14, "16654"}};

// A sysfs file's first line, its blanks at the ends dropped; "" when there is none.
std::string first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// ttyUSB10 -> ("ttyUSB", 10); a name of no listed kind -> ("", -1).
std::pair<std::string, long> kind_and_number(const std::string& name) {
    for (const char* prefix : LISTED_PREFIXES) {
        const std::string kind = prefix;
        if (name.rfind(kind, 0) != 0 || name.size() == kind.size()) continue;
        const std::string digits = name.substr(kind.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        return {kind, std::stol(digits.substr(0, 9))};
    }
    return {"", -1};
}

// The PC's ports, then the modems of the ACM kind, then the USB adapters, each by its number;
// then names of other kinds.
bool name_order(const SerialPort& a, const SerialPort& b) {
    auto key = [](const SerialPort& port) {
        const std::string name = fs::path(port.path).filename();
        const auto [kind, number] = kind_and_number(name);
        const auto* prefix =
            std::find(std::begin(LISTED_PREFIXES), std::end(LISTED_PREFIXES), kind);
        return std::make_tuple(prefix - std::begin(LISTED_PREFIXES), number, name);
    };
    return key(a) < key(b);
}

// A port that no UART stands behind reads as type 0 (or has no type at all).
bool real_uart(const fs::path& class_dir) {
    const std::string type = first_line(class_dir / "type");
    return !type.empty() && type.find_first_not_of("0") != std::string::npos;
}

std::string uart_facts(const fs::path& class_dir) {
    const std::string type = first_line(class_dir / "type");
    std::string name = "UART";
    for (const UartType& known : UART_TYPES) {
        if (type == std::to_string(known.number)) name = std::string("UART ") + known.name;
    }
    const std::string port = first_line(class_dir / "port");
    const std::string irq = first_line(class_dir / "irq");
    std::string text = name;
    if (!port.empty() && port != "0x0") text += " at " + port;
    if (!irq.empty() && irq != "0") text += ", IRQ " + irq;
    return text;
}

// The USB device a tty belongs to: the nearest folder above its device with an idVendor, within
// the root's sys/.
std::string usb_facts(const fs::path& sys, const fs::path& class_dir) {
    std::error_code failed;
    fs::path at = fs::canonical(class_dir / "device", failed);
    if (failed) return "";
    const fs::path top = fs::canonical(sys, failed);
    if (failed) return "";
    for (; at.has_relative_path() && at != top && at.string().rfind(top.string(), 0) == 0;
         at = at.parent_path()) {
        const std::string vendor = first_line(at / "idVendor");
        if (vendor.empty()) continue;
        std::string text = "USB " + vendor + ":" + first_line(at / "idProduct");
        for (const char* field : {"manufacturer", "product"}) {
            const std::string value = first_line(at / field);
            if (!value.empty()) text += " " + value;
        }
        const std::string serial = first_line(at / "serial");
        if (!serial.empty()) text += ", serial " + serial;
        return text;
    }
    return "";
}

bool holds(const std::vector<gid_t>& groups, gid_t group) {
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the user may read and write the device, and if not, what gives them the right.
std::string access_text(const std::string& device, const PortUser& user) {
    struct stat st;
    if (::stat(device.c_str(), &st) != 0) return "it cannot be looked at";
    constexpr mode_t OWNER_RW = S_IRUSR | S_IWUSR, GROUP_RW = S_IRGRP | S_IWGRP,
                     OTHERS_RW = S_IROTH | S_IWOTH;
    bool may = false;
    if (user.uid == 0) {
        may = true;
    } else if (user.uid == st.st_uid) {
        may = (st.st_mode & OWNER_RW) == OWNER_RW;
    } else if (holds(user.groups, st.st_gid)) {
        may = (st.st_mode & GROUP_RW) == GROUP_RW;
    } else {
        may = (st.st_mode & OTHERS_RW) == OTHERS_RW;
    }
    if (user.ask_system) may = ::access(device.c_str(), R_OK | W_OK) == 0;
    if (may) return "you may open it";
    const group* owning = ::getgrgid(st.st_gid);
    if ((st.st_mode & GROUP_RW) == GROUP_RW && owning != nullptr && st.st_gid != 0) {
        const std::string name = owning->gr_name;
        if (holds(user.member_of, st.st_gid) && !holds(user.groups, st.st_gid))
            return "you may open it once you log in again (you joined the group " + name +
                   " after this login began)";
        return "you may not open it: its group " + name + " may; join it with  sudo usermod -aG " +
               name + " " + user.name + "  and log in again";
    }
    const passwd* owner = ::getpwuid(st.st_uid);
    const std::string who = owner != nullptr ? owner->pw_name : "user " + std::to_string(st.st_uid);
    return "you may not open it: only its owner " + who +
           " may (a udev rule can give it to a group, on Debian dialout)";
}

SerialPort port_of(const PortLookup& lookup, const std::string& name,
                   const std::vector<std::string>& by_id) {
    const fs::path root = lookup.root;
    const fs::path device = root / "dev" / name;
    const fs::path class_dir = root / "sys/class/tty" / name;
    SerialPort port;
    port.path = "/dev/" + name;
    port.by_id = by_id;
    port.what = usb_facts(root / "sys", class_dir);
    if (port.what.empty() && name.rfind("ttyS", 0) == 0) port.what = uart_facts(class_dir);
    port.access = access_text(device, lookup.user);
    struct stat st;
    const dev_t number = ::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) ? st.st_rdev : 0;
    const std::string other = lookup.opener ? lookup.opener(port.path, number) : "";
    // Another user's processes are seen by root only.
    if (!other.empty()) {
        port.opener = "open in " + other;
    } else {
        port.opener = lookup.user.uid == 0 ? "no other program has it open"
                                           : "no program of yours has it open";
    }
    return port;
}

}  // namespace

std::vector<SerialPort> serial_ports_find(const PortLookup& lookup) {
    const fs::path root = lookup.root;
    const fs::path dev = root / "dev";
    std::error_code failed;
    // The stable names first, each to the device it points to (within the root's dev/).
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    auto entry_for = [&](const std::string& name) -> std::vector<std::string>& {
        for (auto& [known, names] : found) {
            if (known == name) return names;
        }
        return found.emplace_back(name, std::vector<std::string>{}).second;
    };
    const fs::path by_id = dev / "serial/by-id";
    for (fs::directory_iterator it(by_id, failed), end; !failed && it != end;
         it.increment(failed)) {
        std::error_code unresolved;
        const fs::path target = fs::canonical(it->path(), unresolved);
        const fs::path dev_real = fs::canonical(dev, unresolved);
        if (unresolved || target.parent_path() != dev_real) continue;
        entry_for(target.filename())
            .push_back("/dev/serial/by-id/" + it->path().filename().string());
    }
    failed.clear();
    for (fs::directory_iterator it(dev, failed), end; !failed && it != end; it.increment(failed)) {
        const std::string name = it->path().filename();
        const auto [kind, number] = kind_and_number(name);
        if (number < 0) continue;
        if (kind == "ttyS" && !real_uart(root / "sys/class/tty" / name)) continue;
        entry_for(name);
    }
    std::vector<SerialPort> ports;
    for (auto& [name, names] : found) {
        std::sort(names.begin(), names.end());
        ports.push_back(port_of(lookup, name, names));
    }
    std::sort(ports.begin(), ports.end(), name_order);
    return ports;
}

std::string serial_port_line(const SerialPort& port) {
    std::string line = shown_text(port.path);
    for (const std::string& name : port.by_id)
        line += " = " + shown_text(name);
    line += ": " + (port.what.empty() ? std::string("a serial device") : shown_text(port.what));
    return line + "; " + port.access + "; " + shown_text(port.opener);
}

std::vector<std::string> serial_ports_lines(const PortLookup& lookup) {
    std::vector<std::string> lines;
    for (const SerialPort& port : serial_ports_find(lookup))
        lines.push_back(serial_port_line(port));
    if (lines.empty())
        lines.push_back(
            "no serial ports found (no /dev/serial/by-id, /dev/ttyUSB*, /dev/ttyACM*, nor a "
            "/dev/ttyS* with a UART)");
    return lines;
}

std::string serial_ports_named(const PortLookup& lookup) {
    std::string names;
    for (const SerialPort& port : serial_ports_find(lookup))
        names += (names.empty() ? "" : ", ") + shown_text(port.path);
    return names;
}

PortLookup serial_ports_lookup() {
    PortLookup lookup;
    lookup.root = lookup_root;
    PortUser& user = lookup.user;
    user.uid = ::getuid();
    const passwd* me = ::getpwuid(user.uid);
    user.name = me != nullptr ? me->pw_name : std::to_string(user.uid);
    user.groups.push_back(::getegid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> supplementary(static_cast<size_t>(count));
        const int got = ::getgroups(count, supplementary.data());
        if (got > 0)
            user.groups.insert(user.groups.end(), supplementary.begin(),
                               supplementary.begin() + got);
    }
    if (me != nullptr) {
        int listed = 64;
        std::vector<gid_t> member(static_cast<size_t>(listed));
        if (::getgrouplist(me->pw_name, me->pw_gid, member.data(), &listed) < 0 && listed > 0) {
            member.resize(static_cast<size_t>(listed));
            ::getgrouplist(me->pw_name, me->pw_gid, member.data(), &listed);
        }
        member.resize(static_cast<size_t>(std::max(listed, 0)));
        user.member_of = member;
    }
    user.ask_system = true;
    lookup.opener = [](const std::string&, dev_t device) {
        return device != 0 ? host_serial_other_opener(device, -1) : std::string();
    };
    return lookup;
}

void serial_ports_root_set(const std::string& root) {
    lookup_root = root.empty() ? "/" : root;
}

}  // namespace host
