// The list of the machine's serial ports, over a fixture of /dev and /sys: which ports are listed
// and in what order, what each is, whether the user may open it (and the command that gives the
// access), whether another program has it open; and the whole orventup command's --list-ports
// and its refusal of a run with no device, over the same fixture.
#include "host/serial_ports.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/entry_harness.h"
#include "support/process_harness.h"
#include "support/unattended_harness.h"

namespace {

namespace fs = std::filesystem;
using test_support::lines_of;
using test_support::ScratchDirectory;

// A sysfs attribute, or a device node (an ordinary file stands for it), with its folders.
void put(const ScratchDirectory& root, const std::string& path, const std::string& text = "") {
    fs::create_directories(fs::path(root.path() + "/" + path).parent_path());
    root.write(path, text);
}

void link(const ScratchDirectory& root, const std::string& target, const std::string& path) {
    fs::create_directories(fs::path(root.path() + "/" + path).parent_path());
    fs::create_symlink(target, root.path() + "/" + path);
}

// A USB device's tty as sysfs lays it out: the class entry links to the tty under the device's
// interface, whose "device" link leads up to the interface; the USB device above it holds the
// descriptor's strings.
void usb_tty(const ScratchDirectory& root, const std::string& name, const std::string& usb,
             const std::string& vendor, const std::string& product, const std::string& maker,
             const std::string& model, const std::string& serial) {
    const std::string device = "sys/devices/pci0000:00/usb1/" + usb;
    const std::string interface = device + "/" + usb + ":1.0";
    put(root, interface + "/tty/" + name + "/dev", "188:0\n");
    link(root, "../../..", interface + "/tty/" + name + "/device");
    link(root, "../../devices/pci0000:00/usb1/" + usb + "/" + usb + ":1.0/tty/" + name,
         "sys/class/tty/" + name);
    put(root, device + "/idVendor", vendor + "\n");
    put(root, device + "/idProduct", product + "\n");
    put(root, device + "/manufacturer", maker + "\n");
    put(root, device + "/product", model + "\n");
    if (!serial.empty()) put(root, device + "/serial", serial + "\n");
    put(root, "dev/" + name);
}

void pc_uart(const ScratchDirectory& root, const std::string& name, const std::string& type,
             const std::string& port, const std::string& irq) {
    put(root, "sys/class/tty/" + name + "/type", type + "\n");
    put(root, "sys/class/tty/" + name + "/port", port + "\n");
    put(root, "sys/class/tty/" + name + "/irq", irq + "\n");
    put(root, "dev/" + name);
}

// A machine with two PC ports (one a placeholder with no UART), two USB adapters (one by its
// stable name, one whose maker's string carries a terminal's escape), a modem of the ACM kind, and
// a USB device node that sysfs does not know.
void machine_fixture(const ScratchDirectory& root) {
    pc_uart(root, "ttyS0", "4", "0x3F8", "4");
    pc_uart(root, "ttyS1", "0", "0x2F8", "3");
    pc_uart(root, "ttyS10", "1", "0x0", "0");
    usb_tty(root, "ttyUSB0", "1-1", "0403", "6001", "Maker", "Adapter", "A1B2C3");
    usb_tty(root, "ttyUSB10", "1-3", "067b", "2303", "Evil\x1b]0;owned\x07", "Cable", "");
    usb_tty(root, "ttyACM0", "1-2", "1d6b", "0104", "Modems", "V34 Modem", "M9");
    put(root, "dev/ttyUSB2");
    put(root, "dev/tty0");
    put(root, "dev/ttyS");
    link(root, "../../ttyUSB0", "dev/serial/by-id/usb-Maker_Adapter_A1B2C3-if00-port0");
}

// Root, who may open every device and sees every process: minicom on ttyUSB0.
host::PortLookup lookup_of(const ScratchDirectory& root) {
    host::PortLookup lookup;
    lookup.root = root.path();
    lookup.user.uid = 0;
    lookup.user.name = "tester";
    lookup.opener = [](const std::string& path, dev_t) {
        return path == "/dev/ttyUSB0" ? std::string("minicom (pid 4321)") : std::string();
    };
    return lookup;
}

TEST(SerialPorts, EachPortOneLineInTheOrderOfTheirNames) {
    ScratchDirectory root;
    machine_fixture(root);
    const std::vector<std::string> expected = {
        "/dev/ttyS0: UART 16550A at 0x3F8, IRQ 4; you may open it; no other program has it open",
        "/dev/ttyS10: UART 8250; you may open it; no other program has it open",
        "/dev/ttyACM0: USB 1d6b:0104 Modems V34 Modem, serial M9; you may open it; no other "
        "program has it open",
        "/dev/ttyUSB0 = /dev/serial/by-id/usb-Maker_Adapter_A1B2C3-if00-port0: USB 0403:6001 "
        "Maker Adapter, serial A1B2C3; you may open it; open in minicom (pid 4321)",
        "/dev/ttyUSB2: a serial device; you may open it; no other program has it open",
        "/dev/ttyUSB10: USB 067b:2303 Evil^[]0;owned^G Cable; you may open it; no other "
        "program has it open",
    };
    EXPECT_EQ(host::serial_ports_lines(lookup_of(root)), expected);
    EXPECT_EQ(host::serial_ports_named(lookup_of(root)),
              "/dev/ttyS0, /dev/ttyS10, /dev/ttyACM0, /dev/ttyUSB0, /dev/ttyUSB2, /dev/ttyUSB10");
}

TEST(SerialPorts, NoneIsOneLineThatSaysSo) {
    ScratchDirectory root;
    pc_uart(root, "ttyS0", "0", "0x3F8", "4");  // the placeholders of a PC kernel only
    pc_uart(root, "ttyS1", "0", "0x2F8", "3");
    EXPECT_EQ(host::serial_ports_lines(lookup_of(root)),
              std::vector<std::string>{
                  "no serial ports found (no /dev/serial/by-id, /dev/ttyUSB*, /dev/ttyACM*, nor a "
                  "/dev/ttyS* with a UART)"});
    EXPECT_EQ(host::serial_ports_named(lookup_of(root)), "");
}

// A group other than root's that the device can be given to.
gid_t some_group() {
    if (::getegid() != 0) return ::getegid();
    for (const char* name : {"dialout", "users", "daemon"}) {
        if (const group* found = ::getgrnam(name)) return found->gr_gid;
    }
    return 0;
}

// Whether the user may open the device, from its mode, its owner and group, and the user's
// groups of this login and of the group database.
TEST(SerialPorts, AccessAndTheCommandThatGivesIt) {
    ScratchDirectory root;
    usb_tty(root, "ttyUSB0", "1-1", "0403", "6001", "Maker", "Adapter", "A1");
    const std::string device = root.path() + "/dev/ttyUSB0";
    const gid_t group_id = some_group();
    if (group_id == 0 || ::chown(device.c_str(), static_cast<uid_t>(-1), group_id) != 0)
        GTEST_SKIP() << "no group to give the device to";
    const std::string group_name = ::getgrgid(group_id)->gr_name;
    const passwd* owner = ::getpwuid(::getuid());
    ASSERT_NE(owner, nullptr);
    const uid_t other_uid = ::getuid() == 54321 ? 54322 : 54321;
    struct Case {
        const char* name;
        mode_t mode;
        uid_t uid;
        std::vector<gid_t> groups, member_of;
        std::string access;
    };
    const std::vector<Case> cases = {
        {"owner", 0600, ::getuid(), {}, {}, "you may open it"},
        {"root", 0600, 0, {}, {}, "you may open it"},
        {"group of this login", 0660, other_uid, {group_id}, {group_id}, "you may open it"},
        {"everyone", 0666, other_uid, {}, {}, "you may open it"},
        {"group joined after the login",
         0660,
         other_uid,
         {},
         {group_id},
         "you may open it once you log in again (you joined the group " + group_name +
             " after this login began)"},
        {"not in the group",
         0660,
         other_uid,
         {},
         {},
         "you may not open it: its group " + group_name + " may; join it with  sudo usermod -aG " +
             group_name + " tester  and log in again"},
        {"a group that may only read",
         0640,
         other_uid,
         {},
         {},
         "you may not open it: only its owner " + std::string(owner->pw_name) +
             " may (a udev rule can give it to a group, on Debian dialout)"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        host::PortLookup lookup = lookup_of(root);
        lookup.user.uid = c.uid;
        lookup.user.groups = c.groups;
        lookup.user.member_of = c.member_of;
        const std::vector<host::SerialPort> ports = host::serial_ports_find(lookup);
        ASSERT_EQ(ports.size(), 1u) << c.name;
        EXPECT_EQ(ports[0].access, c.access) << c.name;
    }
}

// The whole command over the fixture: --list-ports prints the list on standard output and ends
// with exit status 0; a run with nothing behind any COM port names the ports in its refusal.
TEST(SerialPorts, TheCommandListsThemAndItsRefusalNamesThem) {
    ScratchDirectory root, run;
    machine_fixture(root);
    host::serial_ports_root_set(root.path());
    EXPECT_EQ(test_support::run_host_entry(run.path(), {"--list-ports"}), 0);
    const std::vector<std::string> out = lines_of(run.read("orventup.out"));
    ASSERT_EQ(out.size(), 6u) << run.read("orventup.out");
    EXPECT_EQ(out[3].rfind("/dev/ttyUSB0 = /dev/serial/by-id/usb-Maker_Adapter_A1B2C3", 0), 0u)
        << out[3];
    EXPECT_EQ(run.read("orventup.err"), "");

    EXPECT_EQ(test_support::run_host_entry(run.path(), {"noprompt", "0x3F8", "4"}), 2);
    EXPECT_EQ(run.read("orventup.err"),
              "orventup: no device stands behind COM1 to COM4: name the modem's line with "
              "--com1=PATH (this machine has /dev/ttyS0, /dev/ttyS10, /dev/ttyACM0, "
              "/dev/ttyUSB0, /dev/ttyUSB2, /dev/ttyUSB10; orventup --list-ports tells more), or "
              "try the virtual modem with --com1=virtual (orventup --help-host lists the host "
              "options)\n");

    ScratchDirectory empty;
    host::serial_ports_root_set(empty.path());
    EXPECT_EQ(test_support::run_host_entry(run.path(), {"--list-ports"}), 0);
    EXPECT_EQ(lines_of(run.read("orventup.out")).size(), 1u) << run.read("orventup.out");
    EXPECT_EQ(test_support::run_host_entry(run.path(), {"noprompt", "0x3F8", "4"}), 2);
    EXPECT_NE(run.read("orventup.err")
                  .find("(this machine shows no serial port; orventup "
                        "--list-ports tells more)"),
              std::string::npos)
        << run.read("orventup.err");
    host::serial_ports_root_set("");
}

}  // namespace
