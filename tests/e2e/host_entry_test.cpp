// The whole orventup command with nobody at the keyboard, against the in-process virtual modem on
// the virtual-time machine: its host entry runs in the test's process (orventup_main), so a run
// waits for none of its pauses. Input at its end at each kind of prompt, loop mode with its report,
// a run without a device. What a script relies on is checked: the exit status, the line on
// standard error, the report. The same runs with a modem process, and a dropped connection, are
// in tests/system in real time.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/serial_ports.h"
#include "support/entry_harness.h"
#include "support/process_harness.h"
#include "support/unattended_harness.h"

namespace {

using nlohmann::json;
using test_support::expect_well_formed;
using test_support::lines_of;
using test_support::report_of;
using test_support::run_host_entry;
using test_support::ScratchDirectory;
using test_support::UNATTENDED_BOOTSTRAP_RECORDS;
using test_support::UNATTENDED_FIRMWARE;
using test_support::UNATTENDED_RECORDS;
using test_support::write_unattended_samples;

std::string sha256_of(const std::string& path) {
    std::FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
    if (pipe == nullptr) return "";
    char digest[65] = {};
    const bool read = std::fscanf(pipe, "%64s", digest) == 1;
    pclose(pipe);
    return read ? digest : "";
}

// What the report of an upgrade holds besides: the port, the file and both versions.
void expect_upgrade_facts(const json& pass, const ScratchDirectory& dir) {
    EXPECT_EQ(
        pass.at("port"),
        json({{"com", "COM1"}, {"address", "0x3F8"}, {"irq", 4}, {"device", "virtual:erase=100"}}));
    EXPECT_GE(pass.at("speed").get<int>(), 9600);
    EXPECT_EQ(pass.at("firmware").at("file"), UNATTENDED_FIRMWARE);
    EXPECT_EQ(pass.at("firmware").at("path"), dir.path() + "/" + UNATTENDED_FIRMWARE);
    EXPECT_EQ(pass.at("firmware").at("size"), dir.read(UNATTENDED_FIRMWARE).size());
    EXPECT_EQ(pass.at("firmware").at("sha256"), sha256_of(dir.path() + "/" + UNATTENDED_FIRMWARE));
    EXPECT_EQ(pass.at("family"), "serial");
    EXPECT_EQ(pass.at("version_before"), "V1.210-V34_DS");
    EXPECT_EQ(pass.at("version_after"), "V1.220-V34_DS");
    EXPECT_EQ(pass.at("records_sent"), UNATTENDED_RECORDS + UNATTENDED_BOOTSTRAP_RECORDS)
        << "bootstrap and firmware";
    EXPECT_GT(pass.at("elapsed_seconds").get<double>(), 0.0);
}

struct EndCase {
    const char* name;
    const char* modem;  // --com1=virtual:...
    const char* keys;   // typed before the input ends
    int exit_status;
    const char* outcome;
    const char* message;
    const char* result_line;  // the first line on standard error after the screen, its start
    bool sent;                // the firmware went out (the LOG is there)
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class InputEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(InputEnds, ThePromptEndsAsEscapeWouldAndTheRunSaysSo) {
    const EndCase& c = GetParam();
    ScratchDirectory dir;
    write_unattended_samples(dir);
    const std::string device = std::string("virtual:erase=100") + c.modem;
    EXPECT_EQ(run_host_entry(dir.path(),
                             {"--com1=" + device, "--quiet", "--screen-log=screen.log",
                              "--report=report.jsonl", "0x3F8", "4"},
                             c.keys),
              c.exit_status)
        << dir.read("screen.log");
    const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
    ASSERT_GE(err.size(), 1u) << dir.read("screen.log");
    EXPECT_EQ(err[0].rfind(c.result_line, 0), 0u) << err[0];
    EXPECT_EQ(dir.exists("ORVENTUP.LOG"), c.sent);
    if (std::string(c.outcome) == "failed") {
        ASSERT_EQ(err.size(), 2u);
        EXPECT_EQ(err[1], "orventup: the modem on COM1 (0x3F8, IRQ 4) at " + device +
                              " waits for its firmware: run  orventup --com1=" + device +
                              " LOG  in this directory");
    } else {
        EXPECT_EQ(err.size(), 1u) << dir.read("orventup.err");
    }

    const std::vector<json> report = report_of(dir);
    ASSERT_EQ(report.size(), 1u) << dir.read("report.jsonl");
    expect_well_formed(report[0], 1, c.exit_status, c.outcome);
    EXPECT_EQ(report[0].at("message").get<std::string>().rfind(c.message, 0), 0u)
        << report[0].at("message");
    EXPECT_EQ(report[0].at("log_written"), c.sent);
    if (std::string(c.outcome) == "upgraded") expect_upgrade_facts(report[0], dir);
}

INSTANTIATE_TEST_SUITE_P(
    Host, InputEnds,
    ::testing::Values(
        EndCase{"StartPage", "", "x", 0, "declined", "", "orventup: nothing sent", false},
        EndCase{"MainMenu", "", "x\r", 0, "declined", "", "orventup: nothing sent", false},
        EndCase{"CautionIsNo", "", "x\r\r", 0, "declined", "Upload declined at the CAUTION page",
                "orventup: nothing sent: Upload declined at the CAUTION page", false},
        EndCase{"StopMessage", ",silent", "x\r\r", 1, "stopped", "Modem NOT Responding!",
                "orventup: stopped on COM1 (0x3F8, IRQ 4) at virtual:erase=100,silent: Modem NOT "
                "Responding!",
                false},
        EndCase{"ResultBox", "", "x\r\ry", 0, "upgraded",
                "Uploaded Firmware Successfully! Elapsed Time: ",
                "orventup: upgraded the modem on COM1 (0x3F8, IRQ 4) at virtual:erase=100 from "
                "V1.210-V34_DS to V1.220-V34_DS in 00:00:",
                true},
        EndCase{"FailurePage", ",dieat=2", "x\r\ry", 1, "failed",
                "**** DO NOT TURN YOUR MODEM OFF! ****",
                "orventup: failed on COM1 (0x3F8, IRQ 4) at virtual:erase=100,dieat=2: **** DO NOT "
                "TURN YOUR MODEM OFF! ****",
                true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// A dry run's result line names the version the modem told, and says when the firmware file
// holds that version already (its name's digits: V34122DS.S37 is 1.22, told as V1.220-V34_DS).
TEST(DryRun, TheResultLineNamesTheVersionFoundAndWhetherTheFileHoldsIt) {
    struct Case {
        const char* version;
        const char* already;
    };
    for (const Case& c : {Case{"V1.210-V34_DS", ""}, Case{"V1.221-V34_DS", ""},
                          Case{"V1.220-V34_DS", ", already the version of V34122DS.S37"}}) {
        ScratchDirectory dir;
        write_unattended_samples(dir);
        const std::string device = std::string("virtual:fwversion=") + c.version;
        EXPECT_EQ(run_host_entry(dir.path(), {"--dry-run", "--quiet", "--com1=" + device,
                                              "noprompt", "0x3F8", "4"}),
                  0)
            << c.version;
        EXPECT_EQ(dir.read("orventup.err"),
                  "orventup: dry run: the modem on COM1 (0x3F8, IRQ 4) at " + device + " answers " +
                      c.version + c.already + "; the files passed their check; nothing sent\n")
            << c.version;
    }
}

// Loop mode without a keyboard: two passes succeed, the modem dies in the third (its loader
// stops at the 10th record it has taken since it started), and the failed pass ends the run.
TEST(Report, LoopWritesOneObjectPerPass) {
    ScratchDirectory dir;
    write_unattended_samples(dir);
    EXPECT_EQ(run_host_entry(dir.path(), {"--com1=virtual:erase=100,dieat=10", "--quiet",
                                          "--report=report.jsonl", "loop", "0x3F8", "4"}),
              1)
        << dir.read("orventup.err");
    const std::vector<json> report = report_of(dir);
    ASSERT_EQ(report.size(), 3u) << dir.read("report.jsonl");
    expect_well_formed(report[0], 1, 0, "upgraded");
    expect_well_formed(report[1], 2, 0, "upgraded");
    expect_well_formed(report[2], 3, 1, "failed");
    EXPECT_LE(report[0].at("end").get<std::string>(), report[1].at("start").get<std::string>());
    const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
    ASSERT_EQ(err.size(), 2u) << dir.read("orventup.err");
    EXPECT_EQ(err[0],
              "orventup: pass 3: failed on COM1 (0x3F8, IRQ 4) at virtual:erase=100,dieat=10: **** "
              "DO NOT TURN YOUR MODEM OFF! ****");
}

// Without --report the screen log tells of no report that could not be written.
TEST(Report, NoneAskedForIsNoFault) {
    ScratchDirectory dir;
    write_unattended_samples(dir);
    EXPECT_EQ(run_host_entry(dir.path(),
                             {"--com1=virtual", "--screen-log=screen.log", "0x3F8", "4"}, "x"),
              0)
        << dir.read("orventup.err");
    EXPECT_EQ(dir.read("screen.log").find("--- note"), std::string::npos) << dir.read("screen.log");
    EXPECT_EQ(dir.read("orventup.err"), "orventup: nothing sent\n");
}

// Each run of the entry in one process starts as a process of its own would: its own report
// file, its own pass count, nothing told of the run before.
TEST(Report, EachRunOfTheEntryInOneProcessStartsAfresh) {
    ScratchDirectory first, second;
    write_unattended_samples(first);
    write_unattended_samples(second);
    const std::vector<std::string> args = {
        "--com1=virtual:erase=100", "--quiet", "--report=report.jsonl", "noprompt", "0x3F8", "4"};
    EXPECT_EQ(run_host_entry(first.path(), args), 0) << first.read("orventup.err");
    EXPECT_EQ(run_host_entry(second.path(), args), 0) << second.read("orventup.err");
    for (const ScratchDirectory* dir : {&first, &second}) {
        const std::vector<json> report = report_of(*dir);
        ASSERT_EQ(report.size(), 1u) << dir->read("report.jsonl");
        expect_well_formed(report[0], 1, 0, "upgraded");
        const std::vector<std::string> err = lines_of(dir->read("orventup.err"));
        ASSERT_EQ(err.size(), 1u) << dir->read("orventup.err");
        EXPECT_EQ(err[0].rfind("orventup: upgraded the modem on COM1", 0), 0u) << err[0];
    }
}

// A run that would search or use a port with nothing behind any is refused before the screen,
// with the hint; what the program says of its own arguments comes first, as does its help. (On a
// machine without serial ports: the refusal that names them is tested in tests/host.)
TEST(NoDevice, ARunIsRefusedBeforeTheScreenWithTheHint) {
    ScratchDirectory no_ports;
    host::serial_ports_root_set(no_ports.path());
    const std::string refusal =
        "orventup: no device stands behind COM1 to COM4: name the modem's line with --com1=PATH "
        "(this machine shows no serial port; orventup --list-ports tells more), or try the "
        "virtual modem with --com1=virtual (orventup --help-host lists the host options)\n";
    struct Case {
        std::vector<std::string> args;
        int exit_status;
        std::string err;
        const char* out;  // nullptr: not checked
    };
    const std::vector<Case> cases = {
        {{"--screen-log=screen.log", "--report=report.jsonl"}, 2, refusal, ""},
        {{"--screen-log=screen.log", "noprompt", "0x3F8", "4"}, 2, refusal, ""},
        {{"noprompt"}, 1, "", "\nFor 'NOPROMPT' Please Specify Both Address and Irq\n"},
        {{"help"}, 0, "", nullptr},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        // Keys that would take a prompting run past its start page, were it started.
        EXPECT_EQ(run_host_entry(dir.path(), c.args, "x\r"), c.exit_status) << c.args[0];
        EXPECT_EQ(dir.read("orventup.err"), c.err) << c.args[0];
        if (c.out != nullptr) {
            EXPECT_EQ(dir.read("orventup.out"), c.out) << c.args[0];
        }
        EXPECT_FALSE(dir.exists("screen.log")) << "the screen was never set up";
        EXPECT_FALSE(dir.exists("report.jsonl"));
    }
    host::serial_ports_root_set("");
}

}  // namespace
