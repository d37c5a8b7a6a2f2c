// Runs with nobody at the keyboard, through the real binary in real time: a reload from a script
// with /dev/null as its input against a modem process, a connection dropped (SIGHUP) in the
// middle of the firmware and in the menus, misuse of the command line and the host options. What
// a script relies on is checked: the exit status, the line on standard error, the report. Input at
// its end at each prompt, loop mode and a run without a device, against the in-process modem, run
// in virtual time (tests/e2e/host_entry_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/unattended_harness.h"

namespace {

using nlohmann::json;
using test_support::expect_well_formed;
using test_support::lines_of;
using test_support::ModemProcess;
using test_support::ModemReport;
using test_support::OrventupProcess;
using test_support::report_of;
using test_support::ScratchDirectory;
using test_support::UNATTENDED_FIRMWARE;
using test_support::write_unattended_samples;

constexpr int RUN_SECONDS = 60;  // a whole run, with room to spare on a loaded host

// ---- A modem process that waits, and connections that drop

std::vector<std::string> modem_args() {
    return {"--erase=100", "--fwversion=V1.210-V34_DS", "--write-samples=.",
            "--sample-version=V1.220-V34_DS", "--sample-records=20"};
}

bool modem_programmed(const ModemReport& report, const ScratchDirectory& dir) {
    return report.version == "V1.220-V34_DS" && report.mode == "command" &&
           report.hash == test_support::file_hash(dir.path() + "/" + UNATTENDED_FIRMWARE);
}

ModemReport when_midway(ModemProcess& modem) {
    return modem.report_until(
        [](const ModemReport& r) { return r.mode == "bootstrap" && r.records >= 3; }, RUN_SECONDS);
}

TEST(NoKeyboard, LogFromAScriptRecoversTheWaitingModemAndEndsByItself) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), modem_args());
    ASSERT_NE(modem.path(), "");
    const std::string com1 = "--com1=" + modem.path();
    {
        OrventupProcess first(dir.path(), {com1, "noprompt", "0x3F8", "4"});
        ASSERT_EQ(when_midway(modem).mode, "bootstrap");
        first.kill_dead();  // the PC dies
    }
    OrventupProcess reload(dir.path(), {com1, "--quiet", "--report=report.jsonl", "LOG"}, false,
                           true);
    EXPECT_EQ(reload.wait(RUN_SECONDS), 0) << dir.read("orventup.err");
    EXPECT_TRUE(modem_programmed(modem.report(), dir)) << modem.report().text;
    const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
    ASSERT_EQ(err.size(), 1u) << dir.read("orventup.err");
    EXPECT_EQ(err[0].rfind("orventup: reloaded the modem on COM1 (0x3F8, IRQ 4) at " +
                               modem.path() + " with V1.220-V34_DS in ",
                           0),
              0u)
        << err[0];
    const std::vector<json> report = report_of(dir);
    ASSERT_EQ(report.size(), 1u);
    expect_well_formed(report[0], 1, 0, "reloaded");
    EXPECT_EQ(report[0].at("version_before"), nullptr);
    EXPECT_EQ(report[0].at("version_after"), "V1.220-V34_DS");
}

TEST(HangUp, DuringTheFirmwareTheUploadRunsToItsEnd) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), modem_args());
    ASSERT_NE(modem.path(), "");
    OrventupProcess run(dir.path(), {"--com1=" + modem.path(), "--screen-log=screen.log",
                                     "--report=report.jsonl", "0x3F8", "4"});
    ASSERT_TRUE(run.type("x\r\ry"));  // the keys stay open: only the hang-up ends them
    ASSERT_EQ(when_midway(modem).mode, "bootstrap") << dir.read("screen.log");
    run.signal(SIGHUP);
    EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("screen.log") << dir.read("orventup.err");
    EXPECT_EQ(run.end_signal(), 0);
    EXPECT_TRUE(modem_programmed(modem.report(), dir)) << modem.report().text;
    const std::string log = dir.read("screen.log");
    const size_t hung_up = log.find("the terminal hung up");
    ASSERT_NE(hung_up, std::string::npos) << log;
    EXPECT_NE(log.find(" Uploaded Firmware Successfully! ", hung_up), std::string::npos)
        << "the screen log goes on";
    const std::vector<json> report = report_of(dir);
    ASSERT_EQ(report.size(), 1u);
    expect_well_formed(report[0], 1, 0, "upgraded");
}

TEST(HangUp, InTheMenusEndsTheRunAsBefore) {
    ScratchDirectory dir;
    write_unattended_samples(dir);
    OrventupProcess run(dir.path(), {"--com1=virtual", "--screen-log=screen.log", "0x3F8", "4"});
    ASSERT_TRUE(run.type("x"));
    ASSERT_TRUE(run.file_shows("screen.log", "Press <ENTER> To Continue", RUN_SECONDS));
    run.signal(SIGHUP);
    EXPECT_EQ(run.wait(RUN_SECONDS), -1);
    EXPECT_EQ(run.end_signal(), SIGHUP);
}

// ---- Misuse: what a script is told before any screen

struct MisuseCase {
    const char* name;
    std::vector<std::string> args;
    int exit_status;
    const char* out;  // on standard output: the program's own message
    const char* err;  // on standard error
};

TEST(Misuse, NeverEndsAsASuccess) {
    const std::vector<MisuseCase> cases = {
        {"noprompt_without_port",
         {"--com1=virtual", "noprompt"},
         1,
         "\nFor 'NOPROMPT' Please Specify Both Address and Irq\n",
         ""},
        {"loop_without_irq",
         {"--com1=virtual", "loop", "0x3F8"},
         1,
         "\nPlease Specify Both Address and Irq\n",
         ""},
        {"help_stays_a_success", {"--com1=virtual", "help"}, 0, nullptr, ""},
        {"com5",
         {"--com5=/dev/ttyS0", "0x3F8", "4"},
         2,
         "",
         "orventup: unknown option '--com5' (see orventup --help)\n"},
        {"bogus", {"--bogus"}, 2, "", "orventup: unknown option '--bogus' (see orventup --help)\n"},
        {"screen_log_unwritable",
         {"--screen-log=no/such/dir/screen.log", "--com1=virtual", "0x3F8", "4"},
         2,
         "",
         "orventup: --screen-log: no/such/dir/screen.log: No such file or directory\n"},
        {"report_unwritable",
         {"--report=no/such/dir/report.jsonl", "--com1=virtual", "0x3F8", "4"},
         2,
         "",
         "orventup: --report: no/such/dir/report.jsonl: No such file or directory\n"},
        {"report_empty",
         {"--report=", "0x3F8", "4"},
         2,
         "",
         "orventup: option '--report' needs a value (see orventup --help)\n"},
        {"screen_log_empty",
         {"--screen-log=", "0x3F8", "4"},
         2,
         "",
         "orventup: option '--screen-log' needs a value (see orventup --help)\n"},
        {"log_without_a_device",
         {"LOG"},
         2,
         "",
         "orventup: LOG: the reload sends the firmware on the modem's line, and no device stands "
         "behind COM1 to COM4: name it, e.g. orventup --com1=PATH LOG\n"},
        {"dry_run_of_a_reload",
         {"--dry-run", "--com1=virtual", "LOG"},
         2,
         "",
         "orventup: --dry-run: LOG sends the firmware at once, with no CAUTION page; a dry run is "
         "a pass without LOG\n"},
    };
    for (const MisuseCase& c : cases) {
        ScratchDirectory dir;
        OrventupProcess run(dir.path(), c.args, false, true);
        EXPECT_EQ(run.wait(RUN_SECONDS), c.exit_status) << c.name;
        if (c.out != nullptr) {
            EXPECT_EQ(dir.read("orventup.out"), c.out) << c.name;
        }
        EXPECT_EQ(dir.read("orventup.err"), c.err) << c.name;
        EXPECT_FALSE(dir.exists("report.jsonl")) << c.name;
    }
}

// ---- The dry run: the modem identified and the files checked, nothing sent

struct DryRunCase {
    const char* name;
    std::vector<std::string> modem;  // orventup-modem's arguments
    bool files;                      // the bootstrap and firmware are in the directory
    int exit_status;
    const char* outcome;
    const char* message;
    const char* version_before;  // "" for null
};

// Whatever the dry run finds, the modem keeps its flash: no erase, no record, no LOG; the report
// and the events stream carry the version the modem answered.
TEST(DryRun, IdentifiesTheModemChecksTheFilesAndSendsNothing) {
    const std::vector<DryRunCase> cases = {
        {"answers",
         {"--fwversion=V1.210-V34_DS"},
         true,
         0,
         "declined",
         "Dry run: the modem answered and the files passed their check",
         "V1.210-V34_DS"},
        {"silent", {"--silent"}, true, 1, "stopped", "Modem NOT Responding!", ""},
        {"no_bootstrap",
         {"--fwversion=V1.210-V34_DS"},
         false,
         1,
         "stopped",
         "Cannot Find AMD_DS14.S37 Bootstrap File!",
         "V1.210-V34_DS"},
    };
    for (const DryRunCase& c : cases) {
        ScratchDirectory dir;
        if (c.files) write_unattended_samples(dir);
        ModemProcess modem(dir.path(), c.modem);
        ASSERT_FALSE(modem.path().empty()) << c.name;
        OrventupProcess run(dir.path(),
                            {"--dry-run", "--com1=" + modem.path(), "--report=report.jsonl",
                             "--events=1", "noprompt", "0x3F8", "4"},
                            false, true);
        EXPECT_EQ(run.wait(RUN_SECONDS), c.exit_status) << c.name << dir.read("orventup.err");
        const std::vector<json> report = report_of(dir);
        ASSERT_EQ(report.size(), 1u) << c.name;
        expect_well_formed(report[0], 1, c.exit_status, c.outcome);
        EXPECT_EQ(report[0].at("message"), c.message) << c.name;
        EXPECT_EQ(report[0].at("version_before"),
                  c.version_before[0] ? json(c.version_before) : json())
            << c.name;
        EXPECT_EQ(report[0].at("log_written"), false) << c.name;
        // The unit's own name for itself, where the pass came as far as asking.
        EXPECT_EQ(report[0].at("make"), c.version_before[0] != '\0'
                                            ? json("Tarvenix Technologies V.34 Data/Fax Modem")
                                            : json())
            << c.name;
        EXPECT_EQ(report[0].at("records_sent"), 0) << c.name;
        EXPECT_FALSE(dir.exists("ORVENTUP.LOG")) << c.name;
        // The stream's end says what the report says.
        json end;
        for (const std::string& line : lines_of(dir.read("orventup.out"))) {
            const json event = json::parse(line, nullptr, false);
            if (!event.is_discarded() && event.value("event", "") == "end") end = event;
        }
        EXPECT_EQ(end.value("version_before", json()), report[0].at("version_before")) << c.name;
        const ModemReport after = modem.stop();
        EXPECT_EQ(after.erases, 0) << c.name << after.text;
        EXPECT_EQ(after.records, 0) << c.name << after.text;
        EXPECT_EQ(after.mode, c.modem[0] == "--silent" ? "dead" : "command") << c.name;
    }
}

}  // namespace
