// The receive latency of USB serial adapters: a latency timer above 1 ms is lowered and put back,
// and one that cannot be lowered gets one notice for the user. The tty class of sysfs is a
// scratch directory here; the device is a pseudo-terminal, whose driver has no low-latency flag.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/serial_latency.h"
#include "support/process_harness.h"

namespace {

class SerialLatency : public ::testing::Test {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        far_path = ptsname(master);
        far = open(far_path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(far, 0);
        sysfs.make_directory("class/tty/ttyUSB7/device");
    }
    void TearDown() override {
        close(far);
        close(master);
    }
    std::string tty() const { return sysfs.path() + "/class/tty"; }
    std::string timer_path() const { return tty() + "/ttyUSB7/device/latency_timer"; }

    test_support::ScratchDirectory sysfs;
    int master = -1;
    int far = -1;
    std::string far_path;
};

TEST_F(SerialLatency, TimerIsLoweredToOneMillisecondAndPutBack) {
    sysfs.write("class/tty/ttyUSB7/device/latency_timer", "16\n");
    std::string notice = "left over";
    host::LatencySaved saved = host::serial_latency_lower(far, "ttyUSB7", notice, tty());
    EXPECT_EQ(notice, "");
    EXPECT_EQ(sysfs.read("class/tty/ttyUSB7/device/latency_timer"), "1\n");
    host::serial_latency_restore(far, saved);
    EXPECT_EQ(sysfs.read("class/tty/ttyUSB7/device/latency_timer"), "16\n");
}

TEST_F(SerialLatency, LowTimerAndNoTimerAreLeftAlone) {
    std::string notice;
    host::LatencySaved saved = host::serial_latency_lower(far, "ttyUSB7", notice, tty());
    EXPECT_EQ(notice, "") << "no timer: nothing to say";
    EXPECT_EQ(saved.timer_path, "");
    sysfs.write("class/tty/ttyUSB7/device/latency_timer", "1\n");
    saved = host::serial_latency_lower(far, "ttyUSB7", notice, tty());
    EXPECT_EQ(notice, "");
    EXPECT_EQ(saved.timer_path, "");
    EXPECT_EQ(sysfs.read("class/tty/ttyUSB7/device/latency_timer"), "1\n");
}

TEST_F(SerialLatency, TimerThatCannotBeLoweredIsToldOnce) {
    // A read-only attribute of the kernel's, holding a small number: refused even to root.
    const char* read_only = "/sys/class/net/lo/addr_len";
    if (access(read_only, R_OK) != 0) GTEST_SKIP() << "no " << read_only;
    std::filesystem::create_symlink(read_only, timer_path());
    std::string notice;
    host::LatencySaved saved = host::serial_latency_lower(far, "ttyUSB7", notice, tty());
    EXPECT_EQ(saved.timer_path, "");
    EXPECT_FALSE(saved.flag_set);
    EXPECT_EQ(notice.find("ttyUSB7: the adapter holds what it receives for up to "), 0u) << notice;
    EXPECT_NE(notice.find("latency timer"), std::string::npos) << notice;
    EXPECT_NE(notice.find("cannot be set to 1 ms"), std::string::npos) << notice;
    EXPECT_NE(notice.find("echo 1 > " + timer_path()), std::string::npos) << notice;
    EXPECT_EQ(notice.find('\n'), std::string::npos) << "one line";
}

TEST_F(SerialLatency, KernelNameOfADeviceAndOfALinkToIt) {
    const std::string name = far_path.substr(far_path.rfind('/') + 1);
    EXPECT_EQ(host::serial_kernel_name(far_path), name);
    std::filesystem::create_symlink(far_path, sysfs.path() + "/by-id-adapter");
    EXPECT_EQ(host::serial_kernel_name(sysfs.path() + "/by-id-adapter"), name);
    EXPECT_EQ(host::serial_kernel_name(sysfs.path() + "/nothing-here"), "");
}

}  // namespace
