// A COM port on a real pseudo-terminal, in real time: the far side sees the programmed speed and
// raw mode, bytes pass both ways, a host that read late or preempted the program overruns nothing,
// a speed the device refuses is told once and nothing passes at it, an XOFF stops the sender within
// two characters, and the far side going away leaves a silent line.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_notes.h"
#include "host/host_options.h"
#include "host/serial_device.h"
#include "machine/platform.h"
#include "pc/machine.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;
constexpr uint16_t LCR = 3, LSR = 5, MSR = 6;
constexpr uint8_t DR = 0x01, OE = 0x02, FE = 0x08, THRE = 0x20;
constexpr pc::Time PATIENCE = 300 * pc::NANOS_PER_MILLI;
constexpr pc::Time SETTLE = 20 * pc::NANOS_PER_MILLI;  // some characters' time at 9600 bit/s

void program(uint16_t divisor) {
    port_out(COM1 + LCR, 0x80);
    port_out(COM1 + 1, static_cast<uint8_t>(divisor >> 8));
    port_out(COM1 + 0, static_cast<uint8_t>(divisor));
    port_out(COM1 + LCR, 0x03);
    port_out(COM1 + 4, 0x0B);
}

// The far side of the line: the master of a pseudo-terminal, read inside the machine's own
// event loop so that one thread runs everything.
class PcSerialDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        path = ptsname(master);
        pc::MachineOptions options;
        options.virtual_time = false;
        pc::machine_reset(options);
        std::string error;
        device = host::host_serial_open(path, error);
        ASSERT_TRUE(device) << error;
        device->attach(1);
        pc::host_fd_watch(master, POLLIN, [this](short) { far_read(); });
    }
    void TearDown() override {
        pc::machine_reset(pc::MachineOptions{});
        device.reset();
        if (master >= 0) close(master);
    }
    void far_read() {
        char buffer[256];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) far_received.append(buffer, static_cast<size_t>(got));
    }
    void far_write(const std::string& text) {
        ASSERT_EQ(write(master, text.data(), text.size()), ssize_t(text.size()));
    }
    void far_close() {
        pc::host_fd_unwatch(master);
        close(master);
        master = -1;
    }
    termios2 far_settings() const {
        termios2 t{};
        EXPECT_EQ(ioctl(master, TCGETS2, &t), 0);  // the slave's settings, seen from the master
        return t;
    }
    // Idles until done() or the patience runs out.
    template <typename Done>
    bool idle_until(Done done, pc::Time patience = PATIENCE) {
        pc::Time until = pc::now() + patience;
        while (!done() && pc::now() < until)
            cpu_idle();
        return done();
    }
    void send(const std::string& text) {
        for (char c : text) {
            while (!(port_in(COM1 + LSR) & THRE))
                cpu_idle();
            port_out(COM1, static_cast<uint8_t>(c));
        }
    }
    std::string receive_some() {
        std::string got;
        while (port_in(COM1 + LSR) & DR)
            got += static_cast<char>(port_in(COM1));
        return got;
    }

    int master = -1;
    std::string path;
    std::shared_ptr<host::HostSerialDevice> device;
    std::string far_received;
};

TEST_F(PcSerialDevice, FarSideSeesTheProgrammedSpeedInRawMode) {
    struct Case {
        uint16_t divisor;
        uint32_t speed;
    };
    const Case cases[] = {{12, 9600}, {16, 7200}, {8, 14400}, {4, 28800}, {1, 115200}, {57, 2021}};
    for (const Case& c : cases) {
        program(c.divisor);
        termios2 t = far_settings();
        EXPECT_EQ(t.c_ospeed, c.speed) << "divisor " << c.divisor;
        EXPECT_EQ(t.c_ispeed, c.speed) << "divisor " << c.divisor;
        EXPECT_EQ(t.c_cflag & CBAUD, tcflag_t{BOTHER});
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL), tcflag_t{CS8 | CLOCAL});
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
    }
}

TEST_F(PcSerialDevice, BytesPassBothWaysUntouched) {
    program(12);
    const std::string out = "AT&FQ0E1\r\x11\x13\n\x00\xff";
    send(std::string(out.data(), out.size()));
    ASSERT_TRUE(idle_until([&] { return far_received.size() >= out.size(); }));
    EXPECT_EQ(far_received, out);
    const std::string in("\r\nOK\r\n\x13\x11\x00\xfe", 10);
    far_write(in);
    std::string got;
    ASSERT_TRUE(idle_until([&] {
        got += receive_some();
        return got.size() >= in.size();
    }));
    EXPECT_EQ(got, in);
}

// A peer that writes an answer in one go, read by a host that looked at once or came late, or
// that preempted the process after a byte had entered RBR and before the program read it (the
// rest of the answer waiting behind it): the answer arrives whole, one character time apart, and
// nothing is overrun. The time the host kept the program away is not the program's.
TEST_F(PcSerialDevice, AnswerWrittenInOneGoArrivesWholeAndLinesShowReady) {
    program(12);
    EXPECT_EQ(port_in(COM1 + MSR), 0xB0) << "a pseudo-terminal: CTS, DSR and DCD up, no RI";
    struct Case {
        const char* name;
        std::string in;
        useconds_t host_away;         // before the program looks at the port
        useconds_t away_before_read;  // once the first byte is in RBR
    };
    // 40 characters are 42 ms at 9600 bit/s: the host busy elsewhere for 45 ms finds them all
    // waiting in the kernel; the 22-byte ATI3 answer is read the moment it is there.
    const Case cases[] = {
        {"host away 45 ms", "ATI4\r\r\nTarvenix V.34 Data Modem.\r\n\r\nOK\r\n", 45 * 1000, 0},
        {"host looking", "\r\nV1.210-V34_DS\r\n\r\nOK\r\n", 0, 0},
        {"host away 5 ms before the first byte is read", "Download initiated ..\r\n\r\n", 0,
         5 * 1000},
    };
    for (const Case& c : cases) {
        far_write(c.in);
        if (c.host_away) usleep(c.host_away);
        if (c.away_before_read) {
            ASSERT_TRUE(idle_until([] { return (port_in(COM1 + LSR) & DR) != 0; })) << c.name;
            usleep(c.away_before_read);
        }
        std::string got;
        uint8_t errors = 0;
        ASSERT_TRUE(idle_until([&] {
            uint8_t lsr = port_in(COM1 + LSR);
            errors |= lsr & (OE | FE);
            if (lsr & DR) got += static_cast<char>(port_in(COM1));
            return got.size() >= c.in.size();
        })) << c.name
            << ": " << got;
        EXPECT_EQ(got, c.in) << c.name;
        EXPECT_EQ(errors, 0) << c.name;
        EXPECT_EQ(pc::com_received_lost(1), 0u) << c.name;
    }
}

TEST_F(PcSerialDevice, SpeedTheDeviceRefusesIsToldOnceAndNothingPasses) {
    host::host_notes_take();
    host::host_serial_refuse_above(38400);
    program(2);  // 57600 bit/s
    program(2);
    EXPECT_EQ(far_settings().c_ospeed, 9600u) << "the device kept its speed";
    send("AT\r");
    far_write("\r\nOK\r\n");
    idle_until([] { return false; }, SETTLE);
    EXPECT_EQ(far_received, "") << "the modem cannot hear the port";
    EXPECT_EQ(port_in(COM1 + LSR) & (DR | FE), FE) << "nor the port the modem";
    program(3);  // 38400 bit/s: taken
    send("AT\r");
    ASSERT_TRUE(idle_until([&] { return far_received.size() >= 3; }));
    EXPECT_EQ(far_received, "AT\r");
    host::host_serial_refuse_above(0);
    const std::vector<std::string> notes = host::host_notes_take();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], path +
                            ": the device does not take 57600 bit/s: nothing passes on the "
                            "line at that speed");
}

TEST_F(PcSerialDevice, ProgramCannotRunAheadOfTheWire) {
    program(4);  // 28800 bit/s: 347 microseconds a character
    std::vector<pc::Time> arrivals;
    pc::host_fd_watch(master, POLLIN, [&](short) {
        far_read();
        arrivals.resize(far_received.size(), pc::now());
    });
    send(std::string(20, 'U'));
    ASSERT_TRUE(idle_until([&] { return far_received.size() >= 20; }));
    EXPECT_GE(arrivals.back() - arrivals.front(), 18 * 347 * pc::NANOS_PER_MICRO);
}

TEST_F(PcSerialDevice, FarSidesXoffStopsTheSenderWithinTwoCharacters) {
    program(12);
    constexpr uint8_t XOFF = 0x13;
    size_t received_at_xoff = 0;
    bool xoff_sent = false;
    pc::host_fd_watch(master, POLLIN, [&](short) {
        far_read();
        if (!xoff_sent && far_received.size() >= 10) {
            xoff_sent = true;
            received_at_xoff = far_received.size();
            far_write(std::string(1, static_cast<char>(XOFF)));
        }
    });
    // The program's loop: send while allowed, stop at the XOFF.
    uint8_t next = 'a';
    pc::Time until = pc::now() + PATIENCE;
    bool stopped = false;
    while (!stopped && pc::now() < until) {
        uint8_t lsr = port_in(COM1 + LSR);
        if ((lsr & DR) && port_in(COM1) == XOFF) {
            stopped = true;
        } else if (lsr & THRE) {
            port_out(COM1, next++);
        } else {
            cpu_idle();
        }
    }
    ASSERT_TRUE(stopped);
    idle_until([] { return false; }, SETTLE);  // let the last ones arrive
    EXPECT_LE(far_received.size() - received_at_xoff, 2u) << far_received;
}

TEST_F(PcSerialDevice, FarSideClosingLeavesASilentLine) {
    program(12);
    send("AT\r");
    far_close();
    ASSERT_TRUE(idle_until([&] { return device->silent(); }));
    pc::Time before = pc::now();
    send("AT\r");  // goes nowhere, but the transmitter keeps its time
    EXPECT_LT(pc::now() - before, PATIENCE);
    idle_until([] { return false; }, SETTLE);
    EXPECT_EQ(port_in(COM1 + LSR) & DR, 0);
}

TEST_F(PcSerialDevice, DeviceIsForTheMachinesSoleUse) {
    std::string error;
    EXPECT_FALSE(host::host_serial_open(path, error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

TEST(PcSerialDeviceOpen, WhatWaitedBeforeTheOpenIsDropped) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string path = ptsname(master);
    int early = open(path.c_str(), O_RDWR | O_NOCTTY);  // a program before ours, in raw mode
    ASSERT_TRUE(host::serial_raw_mode(early));
    ASSERT_EQ(write(master, "\r\nOK\r\n", 6), 6);
    pc::MachineOptions options;
    options.virtual_time = false;
    pc::machine_reset(options);
    std::string error;
    auto device = host::host_serial_open(path, error);
    ASSERT_TRUE(device) << error;
    device->attach(1);
    program(12);
    ASSERT_EQ(write(master, "!", 1), 1);
    std::string got;
    pc::Time until = pc::now() + PATIENCE;
    while (got.empty() && pc::now() < until) {
        if (port_in(COM1 + LSR) & DR) got += static_cast<char>(port_in(COM1));
        cpu_idle();
    }
    EXPECT_EQ(got, "!");
    pc::machine_reset(pc::MachineOptions{});
    device.reset();
    close(early);
    close(master);
}

}  // namespace
