// The updater and the modem as separate processes on a real pseudo-terminal, as a user has them
// with a modem behind /dev/ttyUSB0: upgrades checked by the modem's own report of its flash, an
// upgrade killed in the middle of the firmware and finished by `orventup LOG` against the same
// modem, and devices that cannot be used refused before the screen is touched.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "virtual_modem/samples.h"

namespace {

using test_support::ModemProcess;
using test_support::ModemReport;
using test_support::OrventupProcess;
using test_support::ScratchDirectory;

constexpr int RECORDS = 20;      // of the firmware file, the end record counted
constexpr int RUN_SECONDS = 40;  // a whole run, with room to spare on a loaded host
const char ERASE_FAST[] = "--erase=100";
// Runs as a user would be, even under root: file modes and another program's exclusive open
// apply (a killed run leaves the line marked for its sole use until the modem clears it).
constexpr bool AS_A_USER = true;

std::vector<std::string> modem_args(const std::string& version, const std::string& firmware) {
    return {ERASE_FAST, "--fwversion=" + version, "--write-samples=.",
            "--sample-version=" + firmware, "--sample-records=" + std::to_string(RECORDS)};
}

struct UpgradeCase {
    const char* name;
    const char* modem_version;
    const char* firmware;
    const char* result;  // a line of the result box
};

void PrintTo(const UpgradeCase& c, std::ostream* out) {
    *out << c.name;
}

class HostUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(HostUpgrade, ModemProcessHoldsTheFirmwareFile) {
    const UpgradeCase& c = GetParam();
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), modem_args(c.modem_version, c.firmware));
    ASSERT_NE(modem.path(), "");
    OrventupProcess run(dir.path(), {"--com1=" + modem.path(), "--screen-log=screen.log",
                                     "noprompt", "0x3F8", "4"});
    EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("screen.log") << dir.read("orventup.err");
    const std::string log = dir.read("screen.log");
    EXPECT_NE(log.find(" Uploaded Firmware Successfully! "), std::string::npos) << log;
    EXPECT_NE(log.find(c.result), std::string::npos) << log;
    test_support::expect_upgraded(modem.report(), dir.path(), c.firmware, RECORDS);
}

INSTANTIATE_TEST_SUITE_P(
    Host, HostUpgrade,
    ::testing::Values(UpgradeCase{"Serial", "V1.210-V34_DS", "V1.220-V34_DS",
                                  " New Firmware Version: V1.220-V34_DS "},
                      UpgradeCase{"Resident", "V1.000-V34_DP", "V1.220-V34_DP",
                                  " Please turn your Computer OFF and then ON "}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return info.param.name; });

// A unit swap on an unchanged line (SIGUSR2 twice): the unit upgraded goes with its flash, nothing
// answers while the line is empty and the link is gone, then a fresh unit answers with its
// starting firmware and takes an upgrade of its own.
TEST(HostSwap, UnitTakenAwayThenAFreshOneAnswers) {
    ScratchDirectory dir;
    std::vector<std::string> args = modem_args("V1.210-V34_DS", "V1.220-V34_DS");
    args.push_back("--link=unit");
    ModemProcess modem(dir.path(), args);
    ASSERT_NE(modem.path(), "");
    const std::vector<std::string> pass = {"--com1=unit", "noprompt", "0x3F8", "4"};
    {
        OrventupProcess run(dir.path(), pass, false, true);
        EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("orventup.err");
    }
    const ModemReport first = modem.swap_out();
    test_support::expect_upgraded(first, dir.path(), "V1.220-V34_DS", RECORDS);
    EXPECT_EQ(first.erases, 1) << first.text;
    EXPECT_FALSE(dir.exists("unit")) << "the link stays while no unit is there";
    {
        // The device itself is still there: nothing answers on it.
        OrventupProcess run(dir.path(),
                            {"--dry-run", "--com1=" + modem.path(), "noprompt", "0x3F8", "4"},
                            false, true);
        EXPECT_EQ(run.wait(RUN_SECONDS), 1);
        EXPECT_EQ(dir.read("orventup.err"),
                  "orventup: looking for the modem on COM1 (0x3F8, IRQ 4) at " + modem.path() +
                      "\norventup: stopped on COM1 (0x3F8, IRQ 4) at " + modem.path() +
                      ": Modem NOT Responding!\n");
    }
    modem.swap_in();
    ASSERT_TRUE(dir.exists("unit"));
    const ModemReport fresh = modem.report();
    EXPECT_EQ(fresh.version, "V1.210-V34_DS") << fresh.text;
    EXPECT_EQ(fresh.erases, 0) << fresh.text;
    EXPECT_EQ(fresh.records, 0) << fresh.text;
    {
        OrventupProcess run(dir.path(), pass, false, true);
        EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("orventup.err");
    }
    const ModemReport second = modem.report();
    test_support::expect_upgraded(second, dir.path(), "V1.220-V34_DS", RECORDS);
    EXPECT_EQ(second.erases, 1) << "one erase for the fresh unit: " << second.text;
}

// The PC crashes in the middle of the firmware: the updater is killed, the modem waits in its
// bootstrap loader, and `orventup LOG` in the same directory sends the firmware again.
TEST(HostRecovery, KilledInTheFirmwareThenLogFinishesItAgainstTheSameModem) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), modem_args("V1.210-V34_DS", "V1.220-V34_DS"));
    ASSERT_NE(modem.path(), "");
    OrventupProcess first(
        dir.path(), {"--com1=" + modem.path(), "--screen-log=first.log", "noprompt", "0x3F8", "4"},
        AS_A_USER);
    const ModemReport midway = modem.report_until(
        [](const ModemReport& r) { return r.mode == "bootstrap" && r.records >= 3; }, RUN_SECONDS);
    ASSERT_EQ(midway.mode, "bootstrap") << midway.text << dir.read("first.log");
    first.kill_dead();
    const ModemReport left = modem.report();
    EXPECT_EQ(left.mode, "bootstrap") << left.text;
    EXPECT_EQ(left.version, "V1.210-V34_DS") << left.text;
    EXPECT_LT(left.records, RECORDS - 1) << left.text;
    EXPECT_EQ(dir.read("ORVENTUP.LOG"),
              "ORVENTUP.EXE Color 0x03F8 4 38400 V34122DS.S37 Serial Reload\r\n");

    OrventupProcess reload(dir.path(), {"--com1=" + modem.path(), "--screen-log=reload.log", "LOG"},
                           AS_A_USER);
    // The LOG has no "noprompt": the result waits for a key.
    EXPECT_TRUE(reload.file_shows("reload.log", "Press any Key To Exit", RUN_SECONDS))
        << dir.read("orventup.err");
    EXPECT_TRUE(reload.type("\r"));
    EXPECT_EQ(reload.wait(RUN_SECONDS), 0) << dir.read("reload.log") << dir.read("orventup.err");
    const std::string log = dir.read("reload.log");
    EXPECT_NE(log.find(" Reloading Firmware File: V34122DS.S37 "), std::string::npos) << log;
    EXPECT_NE(log.find(" New Firmware Version: V1.220-V34_DS "), std::string::npos) << log;
    test_support::expect_upgraded(modem.report(), dir.path(), "V1.220-V34_DS", RECORDS);
}

// The PC dies at a random moment of the firmware upload, in real time: the updater is killed
// (SIGKILL) while the bootstrap loader takes the firmware, and `orventup LOG` in the same
// directory must bring the modem to the image, with the reload's result box. (A kill after the
// loader has every record may find the image started already; the reload then shows the failure
// page with the modem running it. The sweep of every byte on the virtual-time machine covers
// those moments; here they are rare.) The seed is printed; ORVENTUP_KILL_SEED=N replays its
// moment, the host's own timing aside.
TEST(HostRecovery, KilledAtARandomMomentOfTheUploadThenLogBringsTheModemBack) {
    constexpr int FEW_RECORDS = 8;
    // The firmware upload takes about 7 s, nearly all of it the program's own waits (the line
    // gathered for 2 s, the flash erase for 4 s), after which the records go in a tenth of a
    // second; the moments run to the erase's end.
    constexpr int WINDOW_MS = 6500;
    const char* given = std::getenv("ORVENTUP_KILL_SEED");
    const uint64_t seed =
        given != nullptr ? std::strtoull(given, nullptr, 10) : std::random_device{}();
    std::mt19937_64 random(seed);
    const int moment = std::uniform_int_distribution<int>(0, WINDOW_MS)(random);
    std::printf("kill seed %" PRIu64 " (ORVENTUP_KILL_SEED=%" PRIu64
                " replays it): %d ms after the bootstrap loader started\n",
                seed, seed, moment);
    RecordProperty("kill_seed", std::to_string(seed));
    SCOPED_TRACE("ORVENTUP_KILL_SEED=" + std::to_string(seed));

    ScratchDirectory dir;
    ModemProcess modem(dir.path(),
                       {ERASE_FAST, "--write-samples=.", "--sample-version=V1.220-V34_DS",
                        "--sample-records=" + std::to_string(FEW_RECORDS)});
    ASSERT_NE(modem.path(), "");
    OrventupProcess first(
        dir.path(), {"--com1=" + modem.path(), "--screen-log=first.log", "noprompt", "0x3F8", "4"},
        AS_A_USER);
    const ModemReport started = modem.report_until(
        [](const ModemReport& r) { return r.mode != "command" && r.mode != "download"; },
        RUN_SECONDS);
    ASSERT_EQ(started.mode, "bootstrap") << started.text << dir.read("first.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(moment));
    first.kill_dead();
    const ModemReport left = modem.report();
    EXPECT_EQ(dir.read("ORVENTUP.LOG"),
              "ORVENTUP.EXE Color 0x03F8 4 38400 V34122DS.S37 Serial Reload\r\n");
    const bool lacking = left.mode == "bootstrap" && left.records < FEW_RECORDS - 1;

    OrventupProcess reload(dir.path(), {"--com1=" + modem.path(), "--screen-log=reload.log", "LOG"},
                           AS_A_USER);
    EXPECT_TRUE(reload.file_shows("reload.log", "Press any Key To Exit", RUN_SECONDS))
        << dir.read("orventup.err");
    EXPECT_TRUE(reload.type("\r"));
    const int code = reload.wait(RUN_SECONDS);
    const std::string log = dir.read("reload.log");
    const bool reloaded = log.find(" Reloaded Firmware Successfully! ") != std::string::npos;
    if (lacking || reloaded) {
        EXPECT_EQ(code, 0) << left.text << log;
        EXPECT_TRUE(reloaded) << left.text << log;
    } else {
        EXPECT_EQ(code, 1) << left.text << log;
        EXPECT_NE(log.find("**** DO NOT TURN YOUR MODEM OFF! ****"), std::string::npos) << log;
    }
    const ModemReport after = modem.report();
    EXPECT_EQ(after.version, "V1.220-V34_DS") << after.text;
    EXPECT_EQ(after.mode, "command") << after.text;
    EXPECT_EQ(after.records, FEW_RECORDS - 1) << after.text;
    EXPECT_EQ(after.hash, test_support::file_hash(dir.path() + "/V34122DS.S37")) << after.text;
}

// Two runs in one directory, each with a modem of its own: the second is refused before its
// screen, and the LOG stays the first's, the one that its interrupted upload needs.
TEST(HostRecovery, SecondRunInTheSameDirectoryIsRefused) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), {"--erase=1500", "--fwversion=V1.210-V34_DS",
                                    "--write-samples=.", "--sample-version=V1.220-V34_DS",
                                    "--sample-records=" + std::to_string(RECORDS)});
    ASSERT_NE(modem.path(), "");
    OrventupProcess first(
        dir.path(),
        {"--com1=" + modem.path(), "--screen-log=first.log", "noprompt", "0x3F8", "4", "9600"},
        AS_A_USER);
    const std::string log = "ORVENTUP.EXE Color 0x03F8 4 9600 V34122DS.S37 Serial Reload\r\n";
    ASSERT_TRUE(first.file_shows("ORVENTUP.LOG", "Reload", RUN_SECONDS)) << dir.read("first.log");

    const test_support::ProcessResult second = test_support::run_orventup(
        dir.path(), {"--com2=virtual", "noprompt", "0x2F8", "3", "38400"});
    EXPECT_EQ(second.exit_code, 2);
    EXPECT_EQ(second.out,
              "\nAnother ORVENTUP is running in this directory; ORVENTUP.LOG and ORVENTUP.BAT\n"
              "belong to it. One directory serves one modem at a time: wait for that run to\n"
              "end, or start the run for another modem in a directory of its own.\n");
    EXPECT_EQ(dir.read("ORVENTUP.LOG"), log);
    EXPECT_TRUE(first.running());
    // The first run's PC dies in its upload: what is left to recover with is its own LOG.
    first.kill_dead();
    EXPECT_EQ(dir.read("ORVENTUP.LOG"), log);
    EXPECT_EQ(modem.report().version, "V1.210-V34_DS");
}

// A peer that floods the line far faster than its speed while `orventup LOG` reloads the
// firmware: the upload fails as on a bad line, the run ends telling the bytes it lost, and the
// updater's memory stays flat however long the flood goes on. The flood lasts from the start of
// the upload to the failure page (some 16 seconds: the wait for the flash erase) and seconds_more
// at that page: one in the suite, 45 (a minute in all) with ORVENTUP_LONG_FLOOD=1.
void flood_run(int seconds_more) {
    // Under AddressSanitizer freed blocks wait in a quarantine of 256 MB, which would count as
    // growth here: the updater gets a small one (the option means nothing to other builds).
    const char* sanitizer = getenv("ASAN_OPTIONS");
    const std::string saved = sanitizer != nullptr ? sanitizer : "";
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=1").c_str(),
           1);
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), {"--flood", "--write-samples=.",
                                    "--sample-version=V1.220-V34_DP", "--sample-records=20"});
    ASSERT_NE(modem.path(), "");
    dir.write("ORVENTUP.LOG", "ORVENTUP.EXE Color 0x03F8 4 38400 V34122DP.S37 Parallel Reload\r\n");
    OrventupProcess run(dir.path(), {"--com1=" + modem.path(), "--screen-log=screen.log", "LOG"});
    if (sanitizer != nullptr) {
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    ASSERT_TRUE(run.file_shows("screen.log", "Reloading Firmware at 38400 BPS", RUN_SECONDS))
        << dir.read("screen.log") << dir.read("orventup.err");
    const long start = run.resident_kib();
    long most = start;
    int failure_page_at = -1;
    for (int tenth = 0; tenth < (RUN_SECONDS + seconds_more) * 10 && run.running(); ++tenth) {
        usleep(100 * 1000);
        most = std::max(most, run.resident_kib());
        if (failure_page_at < 0 &&
            dir.read("screen.log").find("Press any Key To Exit") != std::string::npos) {
            failure_page_at = tenth;
        }
        if (failure_page_at >= 0 && tenth - failure_page_at >= seconds_more * 10) break;
    }
    EXPECT_GE(failure_page_at, 0) << dir.read("screen.log");
    EXPECT_GT(start, 0);
    EXPECT_LT(most - start, 4 * 1024)
        << "KiB at the start of the upload: " << start << ", at most " << most;
    EXPECT_TRUE(run.type("\r"));
    EXPECT_EQ(run.wait(RUN_SECONDS), 1) << dir.read("orventup.err");
    const std::string log = dir.read("screen.log");
    EXPECT_NE(log.find("**** DO NOT TURN YOUR MODEM OFF! ****"), std::string::npos) << log;
    EXPECT_EQ(log.find("Uploaded Firmware Successfully!"), std::string::npos) << log;
    EXPECT_NE(log.find("received bytes lost"), std::string::npos) << log;
}

TEST(HostFlood, UploadFailsAsOnABadLineAndMemoryStaysFlat) {
    const char* long_flood = getenv("ORVENTUP_LONG_FLOOD");
    flood_run(long_flood != nullptr && std::string(long_flood) == "1" ? 45 : 1);
}

// A pseudo-terminal of the test's own, standing in for a device that a user names.
class OwnLine {
  public:
    OwnLine() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            path_ = ptsname(master_);
    }
    ~OwnLine() {
        if (held_ >= 0) close(held_);
        if (master_ >= 0) close(master_);
    }
    const std::string& path() const { return path_; }
    // Opened by "another program", which holds it in one of the ways serial tools do.
    void hold(bool lock, bool exclusive) {
        held_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
        if (lock) flock(held_, LOCK_EX);
        if (exclusive) ioctl(held_, TIOCEXCL);
    }

  private:
    int master_ = -1;
    int held_ = -1;
    std::string path_;
};

// An end signal (the user's Ctrl-C, a kill, a hang-up) in the middle of a run: the device is
// given back as the program found it, its settings and its exclusive-use flag, as on a normal end.
class HostDeviceGivenBack : public ::testing::TestWithParam<int> {};

TEST_P(HostDeviceGivenBack, OnAnEndSignal) {
    ScratchDirectory dir;
    OwnLine line;
    ASSERT_NE(line.path(), "");
    // The device as another program left it: a cooked line at 2400 bit/s.
    const int ours = open(line.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(ours, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(ours, &before), 0);
    before.c_lflag |= ICANON | ECHO;
    cfsetspeed(&before, B2400);
    ASSERT_EQ(tcsetattr(ours, TCSANOW, &before), 0);

    OrventupProcess run(dir.path(),
                        {"--screen-log=screen.log", "--com1=" + line.path(), "0x3F8", "4"});
    ASSERT_TRUE(run.file_shows("screen.log", "Modem Flash Firmware Update Program", RUN_SECONDS))
        << dir.read("orventup.err");
    termios during{};
    ASSERT_EQ(tcgetattr(ours, &during), 0);
    ASSERT_EQ(during.c_lflag & ICANON, 0u) << "the program has the device in raw mode";
    int exclusive = 0;
    ASSERT_EQ(ioctl(ours, TIOCGEXCL, &exclusive), 0);
    ASSERT_EQ(exclusive, 1);

    run.send_signal(GetParam());
    run.wait(RUN_SECONDS);
    EXPECT_FALSE(run.running());
    termios after{};
    ASSERT_EQ(tcgetattr(ours, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B2400));
    ASSERT_EQ(ioctl(ours, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the device is no longer held for the program's sole use";
    close(ours);
}

INSTANTIATE_TEST_SUITE_P(Host, HostDeviceGivenBack, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

struct RefusalCase {
    const char* name;
    const char* reason;  // what the message says after the path
    void (*prepare)(OwnLine& line, std::string& path, std::string& reason);
};

// The user who owns a device, as the message names it.
std::string owned_by(const std::string& path) {
    struct stat st;
    passwd* owner = stat(path.c_str(), &st) == 0 ? getpwuid(st.st_uid) : nullptr;
    return owner != nullptr ? owner->pw_name : "?";
}

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class HostDeviceRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(HostDeviceRefused, MessageAndExitCodeBeforeTheScreen) {
    const RefusalCase& c = GetParam();
    ScratchDirectory dir;
    OwnLine line;
    ASSERT_NE(line.path(), "");
    std::string path = line.path();
    std::string reason = c.reason;
    c.prepare(line, path, reason);
    // Run as a user would be: file modes and another program's exclusive open apply.
    OrventupProcess run(
        dir.path(), {"--screen-log=screen.log", "--com1=" + path, "noprompt", "0x3F8", "4"}, true);
    EXPECT_EQ(run.wait(RUN_SECONDS), 2);
    EXPECT_EQ(dir.read("orventup.err"), "orventup: --com1: " + path + ": " + reason + "\n");
    EXPECT_EQ(dir.read("orventup.out"), "");
    EXPECT_FALSE(dir.exists("screen.log")) << "the screen was never set up";
}

INSTANTIATE_TEST_SUITE_P(
    Host, HostDeviceRefused,
    ::testing::Values(
        RefusalCase{"NoSuchDevice", "No such file or directory",
                    [](OwnLine&, std::string& path, std::string&) { path = "/dev/ttyUSB97"; }},
        RefusalCase{"NoPermission", "Permission denied (only its owner ",
                    [](OwnLine& line, std::string&, std::string& reason) {
                        chmod(line.path().c_str(), 0);
                        reason += owned_by(line.path()) +
                                  " may open it: users get access through a udev rule that gives "
                                  "the device to a group with read and write, on Debian usually "
                                  "dialout, and membership of that group)";
                    }},
        RefusalCase{"LockedByAnother", "in use by another program (it holds its lock)",
                    [](OwnLine& line, std::string&, std::string&) { line.hold(true, false); }},
        RefusalCase{"OpenedForSoleUseByAnother",
                    "in use by another program (it has the device for its sole use)",
                    [](OwnLine& line, std::string&, std::string&) { line.hold(false, true); }}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
