// orventup-modem on its own line, spoken to from the far end as a program would: the speed and
// framing it follows, the pace of its answers, its state kept while programs come and go, and
// its own command line.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "host/serial_device.h"
#include "support/host_harness.h"
#include "support/process_harness.h"
#include "virtual_modem/options.h"

namespace {

using test_support::ModemProcess;

uint64_t monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

// The far end of the modem's line, opened as the updater opens it.
class FarEnd {
  public:
    explicit FarEnd(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) host::serial_raw_mode(fd_);
    }
    ~FarEnd() {
        if (fd_ >= 0) close(fd_);
    }
    bool is_open() const { return fd_ >= 0; }
    void set(uint32_t speed, bool two_stop_bits = false) {
        termios2 t{};
        ioctl(fd_, TCGETS2, &t);
        t.c_cflag &= ~(CBAUD | CIBAUD | CSTOPB);
        t.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | (two_stop_bits ? CSTOPB : 0);
        t.c_ispeed = t.c_ospeed = speed;
        ioctl(fd_, TCSETS2, &t);
    }
    void send(const std::string& text) {
        ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What arrives until nothing more has come for quiet_ms.
    std::string receive(int quiet_ms = 300) {
        std::string got;
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, quiet_ms) > 0) {
            char buffer[256];
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
            if (first_ms_ == 0) first_ms_ = monotonic_ms();
            last_ms_ = monotonic_ms();
        }
        return got;
    }
    // From the first to the last byte of what receive took.
    uint64_t spread_ms() const { return last_ms_ - first_ms_; }

  private:
    int fd_ = -1;
    uint64_t first_ms_ = 0;
    uint64_t last_ms_ = 0;
};

TEST(PtyModem, AnswersAtTheSpeedTheLineIsSetToUpToItsMaximum) {
    test_support::ScratchDirectory dir;
    ModemProcess modem(dir.path(), {"--maxspeed=38400", "--answer=1"});
    ASSERT_NE(modem.path(), "");
    FarEnd far(modem.path());
    ASSERT_TRUE(far.is_open());
    struct Case {
        uint32_t speed;
        bool two_stop_bits;
        const char* answer;
    };
    const Case cases[] = {
        {9600, false, "AT\r\r\nOK\r\n"},
        {57600, false, ""},  // above its maximum: nothing is heard
        {38400, false, "AT\r\r\nOK\r\n"},
        {14400, false, "AT\r\r\nOK\r\n"},  // any speed the divisor gives
        {2400, true, ""},                  // answered at 8N1, which a line set to 8N2 does not take
    };
    for (const Case& c : cases) {
        far.set(c.speed, c.two_stop_bits);
        far.send("AT\r");
        EXPECT_EQ(far.receive(), c.answer) << c.speed << (c.two_stop_bits ? " 8N2" : " 8N1");
    }
}

TEST(PtyModem, PacesItsAnswerAtTheCharacterTimeOfTheLine) {
    test_support::ScratchDirectory dir;
    ModemProcess modem(dir.path(), {"--answer=1"});
    FarEnd far(modem.path());
    far.set(2400);  // 4.2 ms a character
    far.send("ATE0\r");
    ASSERT_EQ(far.receive(), "ATE0\r\r\nOK\r\n");
    FarEnd paced(modem.path());
    paced.set(2400);
    paced.send("ATI4\r");
    const std::string answer = paced.receive();
    ASSERT_EQ(answer, "\r\nTarvenix Technologies V.34 Data/Fax Modem\r\n\r\nOK\r\n");
    EXPECT_GE(paced.spread_ms(), (answer.size() - 1) * 10 * 1000 / 2400 - 5) << answer.size();
}

TEST(PtyModem, KeepsItsStateWhileProgramsComeAndGo) {
    test_support::ScratchDirectory dir;
    ModemProcess modem(dir.path(), {"--answer=50"});
    {
        FarEnd first(modem.path());
        first.set(9600);
        first.send("ATE0\r");
        EXPECT_EQ(first.receive(), "ATE0\r\r\nOK\r\n");
        first.send("ATI3\r");  // and gone before the answer
    }
    usleep(200 * 1000);
    FarEnd next(modem.path());
    ASSERT_TRUE(next.is_open()) << "the line stays usable";
    next.set(9600);
    EXPECT_EQ(next.receive(), "") << "an answer to nobody is lost";
    next.send("ATI3\r");
    EXPECT_EQ(next.receive(), "\r\nV1.210-V34_DS\r\n\r\nOK\r\n") << "echo still off";
    EXPECT_EQ(modem.report().mode, "command");
}

TEST(PtyModem, CommandLineTakesEveryModemSettingAndRefusesABadOne) {
    test_support::ScratchDirectory dir;
    ModemProcess help(dir.path(), {"--help"});
    std::string text = help.path();  // the first line of the help
    EXPECT_EQ(help.exit_code(), 0);
    EXPECT_EQ(text.rfind("Usage: orventup-modem", 0), 0u) << text;

    for (const char* bad : {"--maxspeed=fast", "--speed=9600", "--sample-records=1"}) {
        ModemProcess refused(dir.path(), {bad});
        EXPECT_EQ(refused.path(), "") << bad;
        EXPECT_EQ(refused.exit_code(), 2) << bad;
    }
    // Every setting of the in-process modem, as an option of the process.
    std::vector<std::string> every;
    for (const vmodem::ModemSetting& row : vmodem::MODEM_SETTINGS) {
        std::string key = vmodem::modem_setting_form(row);
        size_t equals = key.find('=');
        if (equals == std::string::npos) continue;  // the fault words need no value
        std::string value = key.substr(equals + 1);
        every.push_back("--" + key.substr(0, equals) + "=" +
                        (value == "TEXT"                        ? "V1.000-V34_DP"
                         : value.find('|') != std::string::npos ? value.substr(0, value.find('|'))
                                                                : "5"));
    }
    ModemProcess all(dir.path(), every);
    EXPECT_EQ(all.path().rfind("/dev/pts/", 0), 0u) << all.path();
}

TEST(HostHelp, NamesTheSerialDevicesWithExamples) {
    test_support::ScratchDirectory dir;
    auto result = test_support::run_orventup(dir.path(), {"--help-host"});
    EXPECT_EQ(result.exit_code, 0);
    for (const char* example : {"--com1=/dev/ttyS0", "--com2=/dev/ttyUSB0,irq=3", "orventup-modem",
                                "latency", "dialout"}) {
        EXPECT_NE(result.out.find(example), std::string::npos) << example << "\n" << result.out;
    }
}

}  // namespace
