// The host options that name a COM port's device: a backend's factory takes its values and an IRQ
// rewires the port, bad values and refused access are told with their reason, and one device serves
// one COM port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/host_options.h"
#include "host/serial_device.h"
#include "pc/machine.h"

namespace {

TEST(PcHostOptions, FactoryTakesItsValuesAndIrqRewiresThePort) {
    std::string seen;
    int attached_to = 0;
    const host::ComBackends backends = {
        {"virtual", [&](int com, const std::string& value, std::string&) -> host::ComAttach {
             seen = std::to_string(com) + " " + value;
             return [&](int port) { attached_to = port; };
         }}};
    pc::MachineOptions options;
    std::string error;
    ASSERT_TRUE(host::host_com_option(3, "virtual:max=9600,irq=5", backends, options, error))
        << error;
    EXPECT_EQ(seen, "3 virtual:max=9600");
    EXPECT_EQ(options.com_irq[2], 5);
    pc::machine_reset(options);
    host::host_com_attach();
    EXPECT_EQ(attached_to, 3);
    host::host_com_clear();
}

TEST(PcHostOptions, BadValuesAreReportedWithTheirReason) {
    struct Case {
        int com;
        const char* value;
        const char* reason;
    };
    const Case cases[] = {
        {1, "/nonexistent/ttyS9", "No such file or directory"},
        {1, "/dev/null", "not a serial device"},
        {2, "/dev/ttyS0,irq=6", "the IRQ must be"},
        {2, ",irq=4", "no device named"},
    };
    for (const Case& c : cases) {
        pc::MachineOptions options;
        std::string error;
        EXPECT_FALSE(host::host_com_option(c.com, c.value, {}, options, error)) << c.value;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(options.com_irq[c.com - 1], pc::MachineOptions{}.com_irq[c.com - 1]);
    }
}

// A group is named only when its members may read and write the device; otherwise only its owner
// may open it, and the message says how users get access.
TEST(PcHostOptions, RefusedAccessNamesAGroupOnlyWhenItMayReadAndWrite) {
    char directory[] = "/tmp/orventup-access-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/ttyUSB0";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    const group* owning_group = getgrgid(st.st_gid);
    const passwd* owner = getpwuid(st.st_uid);
    ASSERT_TRUE(owning_group && owner);
    const std::string denied = path + ": " + std::strerror(EACCES) + " (";
    const std::string group_advice = denied + "the group " + owning_group->gr_name +
                                     " may read and write it: add your user to that group and "
                                     "log in again)";
    const std::string owner_advice =
        denied + "only its owner " + owner->pw_name +
        " may open it: users get access through a udev rule that gives the device to a group "
        "with read and write, on Debian usually dialout, and membership of that group)";
    struct Case {
        mode_t mode;
        const std::string& expected;
    };
    for (const Case& c :
         {Case{0660, group_advice}, Case{0670, group_advice}, Case{0640, owner_advice},
          Case{0620, owner_advice}, Case{0600, owner_advice}, Case{0606, owner_advice}}) {
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(host::host_serial_open_failure(path, EACCES), c.expected) << std::oct << c.mode;
    }
    EXPECT_EQ(host::host_serial_open_failure(path, ENOENT), path + ": " + std::strerror(ENOENT));
    EXPECT_EQ(host::host_serial_open_failure("/dev/ttyUSB0", EBUSY),
              "/dev/ttyUSB0: in use by another program (it has the device for its sole use)");
    unlink(path.c_str());
    rmdir(directory);
}

// One device behind two COM ports, under its own name or another (a link such as the stable names
// in /dev/serial/by-id), is refused as that and not as a device that another program holds.
TEST(PcHostOptions, OneDeviceServesOneComPort) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string path = ptsname(master);
    char directory[] = "/tmp/orventup-by-id-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string link = std::string(directory) + "/usb-adapter-if00-port0";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    pc::MachineOptions options;
    std::string error;
    ASSERT_TRUE(host::host_com_option(1, path, {}, options, error)) << error;
    for (const std::string& name : {path, link}) {
        error.clear();
        EXPECT_FALSE(host::host_com_option(3, name, {}, options, error));
        EXPECT_EQ(error, name +
                             ": the device is behind COM1 already (one device serves one COM "
                             "port)");
    }
    host::host_com_clear();
    unlink(link.c_str());
    rmdir(directory);
    close(master);
}

}  // namespace
