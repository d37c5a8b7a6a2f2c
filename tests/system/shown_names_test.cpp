// Names from outside as the three commands show them, through the real binaries: a device path,
// a link's name, the name of the process that holds the device, an argument as typed, a port's
// name in the station. Each holds what a terminal would take as a command (set the window's
// title, clear the screen) and a line end that would forge a line; none of it may reach the
// terminal raw, and what the user reads is the name written out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/unattended_harness.h"

namespace {

using test_support::lines_of;
using test_support::ModemProcess;
using test_support::OrventupProcess;
using test_support::ScratchDirectory;

constexpr int RUN_SECONDS = 60;

// The name: the window's title set and the screen cleared, then a line of its own.
const std::string HOSTILE = "\x1b]0;CPWN\x07\x1b[2J\nFORGED";
const std::string SHOWN = "^[]0;CPWN^G^[[2J\\nFORGED";

// What a program wrote holds no byte a terminal acts on but its own line ends, and no line that
// the name began.
void expect_safe(const std::string& output, const char* what) {
    for (size_t i = 0; i < output.size(); ++i) {
        const auto byte = static_cast<unsigned char>(output[i]);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F && byte != 0x9B))
            << what << ": byte " << static_cast<int>(byte) << " at " << i << " in " << output;
    }
    for (const std::string& line : lines_of(output))
        EXPECT_NE(line.rfind("FORGED", 0), 0u) << what << ": " << output;
}

std::vector<std::string> modem_args(const std::string& more = "") {
    std::vector<std::string> args = {"--erase=100", "--write-samples=.",
                                     "--sample-version=V1.220-V34_DS", "--sample-records=20"};
    if (!more.empty()) args.push_back(more);
    return args;
}

TEST(ShownNames, DevicePathThatIsNoDeviceInTheRefusal) {
    ScratchDirectory dir;
    OrventupProcess run(dir.path(),
                        {"--com1=" + dir.path() + "/" + HOSTILE, "noprompt", "0x3F8", "4"}, false,
                        true);
    EXPECT_EQ(run.wait(RUN_SECONDS), 2);
    const std::string err = dir.read("orventup.err");
    EXPECT_NE(err.find(dir.path() + "/" + SHOWN + ": No such file or directory"), std::string::npos)
        << err;
    expect_safe(err, "standard error");
}

TEST(ShownNames, ArgumentTheProgramRefusesOnStandardOutput) {
    ScratchDirectory dir;
    OrventupProcess run(dir.path(), {"--com1=virtual", "noprompt", "0x3F8", "4", "\x1b[2J"}, false,
                        true);
    EXPECT_EQ(run.wait(RUN_SECONDS), 1);
    const std::string out = dir.read("orventup.out");
    EXPECT_NE(out.find("Illegal Parameter: '^[[2J'"), std::string::npos) << out;
    expect_safe(out, "standard output");
}

// The process that holds the device names itself (its comm, 15 bytes at most).
TEST(ShownNames, NameOfTheProcessThatHoldsTheDevice) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), modem_args());
    ASSERT_NE(modem.path(), "");
    const std::string name = "\x1b]0;X\x07\x1b[2J";
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(modem.path().c_str(), O_RDWR | O_NOCTTY);
        ::prctl(PR_SET_NAME, name.c_str());
        if (fd >= 0) ::pause();
        ::_exit(1);
    }
    const std::string comm = "/proc/" + std::to_string(holder) + "/comm";
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(comm);
        std::string now;
        std::getline(in, now);
        if (now == name) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    OrventupProcess run(dir.path(), {"--com1=" + modem.path(), "noprompt", "0x3F8", "4"}, false,
                        true);
    const int code = run.wait(RUN_SECONDS);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(code, 2);
    const std::string err = dir.read("orventup.err");
    EXPECT_NE(err.find(" is open in ^[]0;X^G^[[2J (pid " + std::to_string(holder) + ")"),
              std::string::npos)
        << err;
    expect_safe(err, "standard error");
}

// A link to the modem's line by a hostile name: the result line names it, and after a failure
// the LOG hint repeats it.
TEST(ShownNames, LinkNameInTheResultLineAndTheLogHint) {
    struct Case {
        const char* fault;
        int exit_status;
        std::string result;  // how the result line begins ("@" the link as shown)
        std::string hint;    // the LOG hint line, "" for none
    };
    const std::string port = "COM1 (0x3F8, IRQ 4) at @";
    for (const Case& c :
         {Case{"", 0, "orventup: upgraded the modem on " + port + " from ", ""},
          Case{"--dieat=8", 1, "orventup: failed on " + port + ": ",
               "orventup: the modem on " + port +
                   " waits for its firmware: run  orventup --com1=@ LOG  in this directory"}}) {
        ScratchDirectory dir;
        ModemProcess modem(dir.path(), modem_args(c.fault));
        ASSERT_NE(modem.path(), "");
        const std::string link = dir.path() + "/" + HOSTILE;
        ASSERT_EQ(::symlink(modem.path().c_str(), link.c_str()), 0);
        OrventupProcess run(dir.path(), {"--com1=" + link, "noprompt", "0x3F8", "4"}, false, true);
        EXPECT_EQ(run.wait(RUN_SECONDS), c.exit_status) << c.fault;
        const std::string err = dir.read("orventup.err");
        expect_safe(err, c.fault);
        const auto as_shown = [&](std::string text) {
            for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
                text.replace(at, 1, dir.path() + "/" + SHOWN);
            return text;
        };
        const std::vector<std::string> lines = lines_of(err);
        const std::string result = as_shown(c.result);
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.rfind(result, 0) == 0; }))
            << result << "\n"
            << err;
        if (!c.hint.empty()) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), as_shown(c.hint)), lines.end())
                << as_shown(c.hint) << "\n"
                << err;
        }
    }
}

TEST(ShownNames, ModemProcessLinkItCannotMake) {
    ScratchDirectory dir;
    OrventupProcess probe(dir.path(), {"--link=" + dir.path() + "/no/" + HOSTILE}, false, true,
                          ORVENTUP_MODEM_BINARY);
    EXPECT_EQ(probe.wait(RUN_SECONDS), 1);
    const std::string err = dir.read("orventup.err");
    EXPECT_NE(err.find("cannot make the link " + dir.path() + "/no/" + SHOWN + ": "),
              std::string::npos)
        << err;
    expect_safe(err, "standard error");
}

// The station's plain lines and its summary: a port named by a directory of that name, which
// fails at once.
TEST(ShownNames, StationPlainLinesAndSummary) {
    ScratchDirectory dir;
    dir.make_directory(HOSTILE);
    OrventupProcess station(dir.path(), {"--plain", dir.path() + "/" + HOSTILE}, false, true,
                            ORVENTUP_STATION_BINARY);
    EXPECT_EQ(station.wait(RUN_SECONDS), 1) << dir.read("orventup.err");
    const std::string out = dir.read("orventup.out");
    expect_safe(out, "standard output");
    expect_safe(dir.read("orventup.err"), "standard error");
    EXPECT_NE(out.find("[" + SHOWN + "] failed: --com1: " + dir.path() + "/" + SHOWN +
                       ": Is a directory\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n" + SHOWN), std::string::npos) << "the summary's row: " << out;
}

}  // namespace
