// What a run leaves for scripts and lines, through the real binaries: the events stream's end and
// the report are one record of a reload and of an upgrade through a path of any bytes (valid JSON
// all the same); a report or screen log that cannot be written (a full disk, a directory removed,
// a FIFO without a reader or whose reader goes) is told and never stops or hangs an upgrade; the
// hint to send the firmware again after an end signal; a device another program has open is
// refused; the virtual modem says why it did not start a bootstrap. The same records for runs
// against the in-process modem, and the hints that must not be given, are checked in virtual time
// (tests/e2e/pass_records_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/unattended_harness.h"
#include "virtual_modem/record.h"
#include "virtual_modem/samples.h"

namespace {

using nlohmann::json;
using test_support::expect_one_record;
using test_support::lines_of;
using test_support::ModemProcess;
using test_support::ModemReport;
using test_support::OrventupProcess;
using test_support::report_of;
using test_support::ScratchDirectory;
using test_support::UNATTENDED_BOOTSTRAP_RECORDS;
using test_support::UNATTENDED_FIRMWARE;
using test_support::write_unattended_samples;

constexpr int RUN_SECONDS = 60;  // a whole run, with room to spare on a loaded host
constexpr int MODEM_RECORDS = 20;

std::vector<std::string> modem_args() {
    return {"--erase=100", "--version=V1.210-V34_DS", "--write-samples=.",
            "--sample-version=V1.220-V34_DS", "--sample-records=" + std::to_string(MODEM_RECORDS)};
}

ModemReport when_midway(ModemProcess& modem) {
    return modem.report_until(
        [](const ModemReport& r) { return r.mode == "bootstrap" && r.records >= 3; }, RUN_SECONDS);
}

// com1: --com1=PATH, the option of the run.
std::string hint(const std::string& com1) {
    return "orventup: the modem on COM1 (0x3F8, IRQ 4) at " + com1.substr(7) +
           " waits for its firmware: run  orventup " + com1 + " LOG  in this directory";
}

// ---- The one record of a pass

// A reload of the loader left waiting, and an upgrade through a device path that is no UTF-8 (a
// link named with the byte 0xFF): the upgrade, its result line and valid report and stream lines,
// the path's byte replaced alike in both.
TEST(HostRecords, ReloadAndAPathOfAnyBytesKeepOneRecord) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), modem_args());
    ASSERT_NE(modem.path(), "");
    const std::string link = dir.path() + "/\xFFmodem";
    ASSERT_EQ(::symlink(modem.path().c_str(), link.c_str()), 0);
    {
        ScratchDirectory upgrade_dir;
        for (const std::string& file : dir.list())
            if (file.ends_with(".S37")) upgrade_dir.write(file, dir.read(file));
        OrventupProcess run(upgrade_dir.path(),
                            {"--com1=" + link, "--quiet", "--events=3", "--report=report.jsonl",
                             "noprompt", "0x3F8", "4"},
                            false, true);
        EXPECT_EQ(run.wait(RUN_SECONDS), 0) << upgrade_dir.read("orventup.err");
        const std::vector<std::string> err = lines_of(upgrade_dir.read("orventup.err"));
        ASSERT_EQ(err.size(), 1u) << upgrade_dir.read("orventup.err");
        // The path as the terminal may show it; the report keeps its bytes.
        EXPECT_EQ(
            err[0].rfind("orventup: upgraded the modem on COM1 (0x3F8, IRQ 4) at " + dir.path() +
                             "/\\xFFmodem" + " from V1.210-V34_DS to V1.220-V34_DS in ",
                         0),
            0u)
            << err[0];
        expect_one_record(upgrade_dir, "upgraded");
        const std::vector<json> report = report_of(upgrade_dir);
        ASSERT_EQ(report.size(), 1u);
        EXPECT_EQ(report[0]["port"]["device"], dir.path() + "/\xEF\xBF\xBDmodem");
        EXPECT_EQ(report[0]["records_sent"], UNATTENDED_BOOTSTRAP_RECORDS + MODEM_RECORDS);
    }
    // The same modem cut in the middle of its next upgrade, then reloaded.
    const std::string com1 = "--com1=" + modem.path();
    {
        OrventupProcess first(dir.path(), {com1, "noprompt", "0x3F8", "4"}, false, true);
        ASSERT_EQ(when_midway(modem).mode, "bootstrap");
        first.kill_dead();
    }
    OrventupProcess reload(dir.path(), {com1, "--events=3", "--report=report.jsonl", "LOG"}, false,
                           true);
    EXPECT_EQ(reload.wait(RUN_SECONDS), 0) << dir.read("orventup.err");
    expect_one_record(dir, "reloaded");
    EXPECT_EQ(report_of(dir).back()["log_written"], true) << "the LOG replayed";
}

// ---- Files that cannot be written

// A report and a screen log on a full disk (/dev/full), and in a directory removed while the run
// goes: each loss told once on standard error with the path and the reason, the run as it would
// have ended.
TEST(HostFiles, ALostReportOrScreenLogIsToldAndTheUpgradeGoesOn) {
    {
        ScratchDirectory dir;
        write_unattended_samples(dir);
        OrventupProcess run(dir.path(),
                            {"--com1=virtual:erase=100", "--quiet", "--report=/dev/full",
                             "--screen-log=/dev/full", "noprompt", "0x3F8", "4"},
                            false, true);
        EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("orventup.err");
        const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
        ASSERT_EQ(err.size(), 3u) << dir.read("orventup.err");
        EXPECT_EQ(err[0],
                  "orventup: the screen log /dev/full could not be written: No space left on "
                  "device");
        EXPECT_EQ(err[1],
                  "orventup: the report /dev/full could not be written: No space left on "
                  "device");
        EXPECT_EQ(err[2].rfind("orventup: upgraded the modem on COM1", 0), 0u) << err[2];
    }
    {
        ScratchDirectory dir;
        write_unattended_samples(dir);
        dir.make_directory("out");
        OrventupProcess run(dir.path(), {"--com1=virtual", "--report=out/report.jsonl",
                                         "--screen-log=out/screen.log", "0x3F8", "4"});
        ASSERT_TRUE(run.type("x"));
        ASSERT_TRUE(run.file_shows("out/screen.log", "Press <ENTER> To Continue", RUN_SECONDS));
        ASSERT_EQ(::unlink((dir.path() + "/out/report.jsonl").c_str()), 0);
        ASSERT_EQ(::unlink((dir.path() + "/out/screen.log").c_str()), 0);
        ASSERT_EQ(::rmdir((dir.path() + "/out").c_str()), 0);
        run.end_input();
        EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("orventup.err");
        EXPECT_EQ(dir.read("orventup.err"),
                  "orventup: the report out/report.jsonl could not be written: No such file or "
                  "directory\n"
                  "orventup: the screen log out/screen.log could not be written: No such file or "
                  "directory\n"
                  "orventup: nothing sent\n");
    }
}

// The command name of a process.
std::string comm_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// A process of the test's that runs argv in directory; stopped by its pid when the object goes.
class Helper {
  public:
    Helper(const std::string& directory, const std::vector<std::string>& args) {
        pid_ = fork();
        if (pid_ != 0) return;
        if (chdir(directory.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ~Helper() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// A FIFO as the screen log: with a reader an upgrade goes as with a file, never waiting for one;
// without a reader it is refused before the screen; a reader that goes is a loss told (in a run
// that ends at its start page, the input at its end).
TEST(HostFiles, AFifoScreenLogNeverHangsTheRun) {
    {
        ScratchDirectory dir;
        ASSERT_EQ(::mkfifo((dir.path() + "/sl").c_str(), 0644), 0);
        OrventupProcess run(dir.path(),
                            {"--screen-log=sl", "--com1=virtual", "noprompt", "0x3F8", "4"}, false,
                            true);
        EXPECT_EQ(run.wait(5), 2) << "at once";
        EXPECT_EQ(dir.read("orventup.err"),
                  "orventup: --screen-log: sl: a FIFO that no process reads\n");
    }
    struct Case {
        const char* name;
        std::vector<std::string> reader;
        const char* reader_command;
        bool reader_stays;  // and the run upgrades
    };
    const Case cases[] = {
        {"reader", {"sh", "-c", "exec cat sl > got.txt"}, "cat", true},
        {"reader_goes", {"sh", "-c", "exec head -c 10 sl > got.txt"}, "head", false},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        write_unattended_samples(dir);
        ASSERT_EQ(::mkfifo((dir.path() + "/sl").c_str(), 0644), 0);
        Helper reader(dir.path(), c.reader);
        // A reader counts once it waits in its open of the FIFO (for a writer): soon after its
        // command has started. The run's own open never waits.
        for (int i = 0; i < 100 && comm_of(reader.pid()) != c.reader_command; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<std::string> args = {"--quiet", "--screen-log=sl", "--com1=virtual:erase=100",
                                         "0x3F8", "4"};
        if (c.reader_stays) args.insert(args.begin() + 3, "noprompt");
        OrventupProcess run(dir.path(), args, false, true);
        EXPECT_EQ(run.wait(RUN_SECONDS), 0) << c.name << dir.read("orventup.err");
        const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
        ASSERT_FALSE(err.empty()) << c.name;
        EXPECT_EQ(
            err.back().rfind(
                c.reader_stays ? "orventup: upgraded the modem" : "orventup: nothing sent", 0),
            0u)
            << c.name << err.back();
        if (c.reader_stays) {
            EXPECT_EQ(err.size(), 1u) << c.name << dir.read("orventup.err");
            waitpid(reader.pid(), nullptr, 0);  // the run closed its end: cat ends
            EXPECT_NE(dir.read("got.txt").find(" Uploaded Firmware Successfully! "),
                      std::string::npos)
                << c.name;
        } else {
            ASSERT_EQ(err.size(), 2u) << c.name << dir.read("orventup.err");
            EXPECT_EQ(err[0], "orventup: the screen log sl could not be written: Broken pipe");
        }
    }
}

// ---- Hints that are true

// SIGTERM in the middle of the bootstrap, after the LOG was written: the hint all the same.
TEST(HostHints, AnEndSignalAfterTheLogGivesTheHint) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), modem_args());
    ASSERT_NE(modem.path(), "");
    const std::string com1 = "--com1=" + modem.path();
    OrventupProcess run(dir.path(), {com1, "--quiet", "noprompt", "0x3F8", "4"}, false, true);
    ASSERT_EQ(when_midway(modem).mode, "bootstrap");
    run.send_signal(SIGTERM);
    EXPECT_EQ(run.wait(RUN_SECONDS), -1);
    EXPECT_EQ(run.end_signal(), SIGTERM);
    EXPECT_EQ(dir.read("orventup.err"), hint(com1) + "\n");
}

// ---- Devices and the virtual modem

// A program that opens the line without a lock or an exclusive open (a terminal program) is found
// and named; the modem process, which holds the line's master end, is not another opener.
TEST(HostOpeners, ADeviceOpenElsewhereIsRefusedNamingTheProgram) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), modem_args());
    ASSERT_NE(modem.path(), "");
    Helper holder(dir.path(), {"sh", "-c", "exec sleep 60 <>\"$0\"", modem.path()});
    // Its open is done once its fd shows the line.
    bool open = false;
    for (int i = 0; i < 100 && !open; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        char target[256] = {};
        open = comm_of(holder.pid()) == "sleep" &&
               ::readlink(("/proc/" + std::to_string(holder.pid()) + "/fd/0").c_str(), target,
                          sizeof target - 1) > 0 &&
               modem.path() == target;
    }
    ASSERT_TRUE(open);
    OrventupProcess run(dir.path(), {"--com1=" + modem.path(), "noprompt", "0x3F8", "4"}, false,
                        true);
    EXPECT_EQ(run.wait(10), 2);
    EXPECT_EQ(dir.read("orventup.err"), "orventup: --com1: " + modem.path() +
                                            " is open in sleep (pid " +
                                            std::to_string(holder.pid()) + ")\n");
    EXPECT_EQ(modem.report().mode, "command") << "nothing was sent";
}

// No device behind any port: refused at once, not after a search.
TEST(HostOpeners, NoDeviceIsRefusedAtOnce) {
    ScratchDirectory dir;
    OrventupProcess run(dir.path(), {"noprompt", "0x3F8", "4"}, false, true);
    EXPECT_EQ(run.wait(5), 2);
    EXPECT_EQ(dir.read("orventup.err").rfind("orventup: no device stands behind COM1 to COM4: ", 0),
              0u)
        << dir.read("orventup.err");
}

// A bootstrap of another layout (its S7 record points outside the loader RAM): the modem
// restarts with its old firmware and says why in its report.
TEST(HostOpeners, TheVirtualModemTellsWhyItStartedNoBootstrap) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), modem_args());
    ASSERT_NE(modem.path(), "");
    std::vector<vmodem::Record> boot = vmodem::sample_bootstrap('S');
    boot.back().address = 0x00008000;
    std::string file;
    for (const vmodem::Record& record : boot)
        file += vmodem::format_record(record) + "\r\n";
    dir.write("AMD_DS14.S37", file);
    OrventupProcess run(dir.path(), {"--com1=" + modem.path(), "noprompt", "0x3F8", "4"}, false,
                        true);
    EXPECT_EQ(run.wait(RUN_SECONDS), 1) << dir.read("orventup.err");
    const ModemReport report = modem.report();
    EXPECT_EQ(report.bootstrap,
              "not started: S7 address 0x00008000 outside the loader RAM 0x00400000-0x0040FFFF")
        << report.text;
    EXPECT_EQ(report.version, "V1.210-V34_DS") << "its old firmware";
}

}  // namespace
