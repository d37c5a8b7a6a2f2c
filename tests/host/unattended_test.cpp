// Runs with nobody at the keyboard, through the real binary: input at its end at each kind of
// prompt, a reload from a script with /dev/null as its input, a connection dropped (SIGHUP) in the
// middle of the firmware and in the menus, misuse of the command line and the host options. What
// a script relies on is checked: the exit status, the line on standard error, the report.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "virtual_modem/samples.h"

namespace {

using nlohmann::json;
using test_support::ModemProcess;
using test_support::ModemReport;
using test_support::OrventupProcess;
using test_support::ScratchDirectory;

constexpr int RUN_SECONDS = 60;    // a whole run, with room to spare on a loaded host
constexpr int LOOP_SECONDS = 110;  // three passes of about 20 s each, within the test's limit
// This count goes into the sample writer and is expected back as records_sent, and the failure
// cases choose their dieat values against it, so changing it means checking those values too.
constexpr int RECORDS = 4;         // of the firmware file of the in-process modem, S7 counted
const char FIRMWARE_FILE[] = "V34122DS.S37";

// An ASSERT in a helper ends only the helper: if a sample can't be written the failure is
// recorded, but the calling test goes on to start the program.
void write_samples(const ScratchDirectory& dir) {
    ASSERT_TRUE(vmodem::write_bootstrap_file(dir.path() + "/AMD_DS14.S37", 'S'));
    ASSERT_TRUE(
        vmodem::write_firmware_file(dir.path() + "/" + FIRMWARE_FILE, "V1.220-V34_DS", RECORDS));
}

// The report file's objects, each line parsed on its own (JSON Lines).
std::vector<json> report_of(const ScratchDirectory& dir) {
    std::vector<json> objects;
    // A missing file gives an empty vector, not a failure, so callers assert the size before they
    // index. A line that isn't JSON, even a blank one, makes json::parse throw, and that fails the
    // test.
    if (!dir.exists("report.jsonl")) return objects;
    std::istringstream lines(dir.read("report.jsonl"));
    std::string line;
    while (std::getline(lines, line))
        objects.push_back(json::parse(line));
    return objects;
}

// The newline that ends the text adds no element, so "a\nb\n" gives two lines and the size checks
// count what was really printed. A blank line in between does count.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The digest comes from the sha256sum tool, so the value the report is checked against doesn't
// depend on the program's own hashing. The path stands in single quotes for the shell and must not
// hold one itself. A tool that can't be started or prints nothing gives "".
std::string sha256_of(const std::string& path) {
    std::FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
    if (pipe == nullptr) return "";
    // A SHA-256 digest is 64 hexadecimal digits; the 65th place is for the terminating zero that
    // %64s adds.
    char digest[65] = {};
    const bool read = std::fscanf(pipe, "%64s", digest) == 1;
    pclose(pipe);
    return read ? digest : "";
}

// What every report object holds whatever the pass came to.
void expect_well_formed(const json& pass, int number, int exit_status, const std::string& outcome) {
    // at() throws on a key that isn't there, so a report without one of these keys fails the test
    // at once, while the contains() loop below names every absent field.
    EXPECT_EQ(pass.at("passes"), number) << pass.dump();
    EXPECT_EQ(pass.at("outcome"), outcome) << pass.dump();
    EXPECT_EQ(pass.at("exit_status"), exit_status) << pass.dump();
    const std::string start = pass.at("start"), end = pass.at("end");
    EXPECT_TRUE(test_support::iso_utc_time(start)) << start;
    EXPECT_TRUE(test_support::iso_utc_time(end)) << end;
    // This compares text, which orders times of one fixed UTC format as the clock does. Equal
    // strings pass, since a short pass may start and end at the same printed time.
    EXPECT_LE(start, end);
    // Only the presence of these is checked, because a value may rightly be null: version_before
    // is null after a reload.
    for (const char* field : {"message", "port", "speed", "firmware", "family", "version_before",
                              "version_after", "records_sent", "log_written", "elapsed_seconds"})
        EXPECT_TRUE(pass.contains(field)) << field << " in " << pass.dump();
}

// What the report of an upgrade holds besides: the port, the file and both versions.
void expect_upgrade_facts(const json& pass, const ScratchDirectory& dir) {
    // The device text is fixed here, so this helper suits only a run whose modem is exactly
    // virtual:erase=100, with no further option behind it.
    EXPECT_EQ(
        pass.at("port"),
        json({{"com", "COM1"}, {"address", "0x3F8"}, {"irq", 4}, {"device", "virtual:erase=100"}}));
    EXPECT_GE(pass.at("speed").get<int>(), 9600);
    EXPECT_EQ(pass.at("firmware").at("file"), FIRMWARE_FILE);
    EXPECT_EQ(pass.at("firmware").at("path"), dir.path() + "/" + FIRMWARE_FILE);
    EXPECT_EQ(pass.at("firmware").at("size"), dir.read(FIRMWARE_FILE).size());
    EXPECT_EQ(pass.at("firmware").at("sha256"), sha256_of(dir.path() + "/" + FIRMWARE_FILE));
    EXPECT_EQ(pass.at("family"), "serial");
    EXPECT_EQ(pass.at("version_before"), "V1.210-V34_DS");
    EXPECT_EQ(pass.at("version_after"), "V1.220-V34_DS");
    EXPECT_EQ(pass.at("records_sent"), RECORDS);
    EXPECT_GT(pass.at("elapsed_seconds").get<double>(), 0.0);
}

// ---- Input at its end at each kind of prompt, against the in-process modem

struct EndCase {
    const char* name;
    // Appended to "virtual:erase=100", so it is either empty or starts with a comma: ",silent"
    // gives --com1=virtual:erase=100,silent.
    const char* modem;  // --com1=virtual:...
    const char* keys;   // typed before the input ends
    int exit_status;
    const char* outcome;
    // Compared as a prefix of the report's message, because a message can end in an elapsed time.
    // An empty string therefore accepts whatever message the report holds.
    const char* message;
    const char* result_line;  // the first line on standard error after the screen, its start
    bool sent;                // the firmware went out (the LOG is there)
};

class InputEnds : public ::testing::TestWithParam<EndCase> {};

// One run per row: type the keys, end the input, then compare the exit status, standard error, the
// LOG file and the single report object with the row.
TEST_P(InputEnds, ThePromptEndsAsEscapeWouldAndTheRunSaysSo) {
    const EndCase& c = GetParam();
    ScratchDirectory dir;
    write_samples(dir);
    const std::string device = std::string("virtual:erase=100") + c.modem;
    OrventupProcess run(dir.path(), {"--com1=" + device, "--screen-log=screen.log",
                                     "--report=report.jsonl", "0x3F8", "4"});
    ASSERT_TRUE(run.type(c.keys));
    // The input ends only after the keys have been written, so its end is met at the prompt that
    // follows the last key. With "x\r\r" that is the CAUTION page, which then counts as declined;
    // with "x\r\ry" CAUTION has been answered and the upload runs.
    run.end_input();
    EXPECT_EQ(run.wait(RUN_SECONDS), c.exit_status) << dir.read("screen.log");
    const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
    ASSERT_GE(err.size(), 1u) << dir.read("screen.log");
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The rest of the line may hold a time that differs from run to run.
    EXPECT_EQ(err[0].rfind(c.result_line, 0), 0u) << err[0];
    EXPECT_EQ(dir.exists("ORVENTUP.LOG"), c.sent);
    // The outcome is wrapped in a std::string because == between two char pointers would compare
    // addresses. Only a failed upload leaves a second line, the command that reloads the modem,
    // and it must repeat the device with its options, here virtual:erase=100,dieat=2.
    if (std::string(c.outcome) == "failed") {
        ASSERT_EQ(err.size(), 2u);
        EXPECT_EQ(err[1], "orventup: the modem waits for its firmware: run  orventup --com1=" +
                              device + " LOG  in this directory");
    } else {
        EXPECT_EQ(err.size(), 1u) << dir.read("orventup.err");
    }

    const std::vector<json> report = report_of(dir);
    ASSERT_EQ(report.size(), 1u) << dir.read("report.jsonl");
    expect_well_formed(report[0], 1, c.exit_status, c.outcome);
    EXPECT_EQ(report[0].at("message").get<std::string>().rfind(c.message, 0), 0u)
        << report[0].at("message");
    // The report's own word on the LOG must agree with the file found on disk above.
    EXPECT_EQ(report[0].at("log_written"), c.sent);
    if (std::string(c.outcome) == "upgraded") expect_upgrade_facts(report[0], dir);
}

// The first three rows each type one key more than the row before, so the input ends one prompt
// later each time. In the last three the modem decides what comes next: a silent one stops the run
// before CAUTION, a healthy one reaches the result box, and dieat=2 falls within the 4 records of
// the file and so gives the failure page.
INSTANTIATE_TEST_SUITE_P(
    Host, InputEnds,
    ::testing::Values(
        EndCase{"StartPage", "", "x", 0, "declined", "", "orventup: nothing sent", false},
        EndCase{"MainMenu", "", "x\r", 0, "declined", "", "orventup: nothing sent", false},
        EndCase{"CautionIsNo", "", "x\r\r", 0, "declined", "Upload declined at the CAUTION page",
                "orventup: nothing sent: Upload declined at the CAUTION page", false},
        EndCase{"StopMessage", ",silent", "x\r\r", 1, "stopped", "Modem NOT Responding!",
                "orventup: stopped: Modem NOT Responding!", false},
        EndCase{"ResultBox", "", "x\r\ry", 0, "upgraded",
                "Uploaded Firmware Successfully! Elapsed Time: ",
                "orventup: upgraded the modem on COM1 (virtual:erase=100) from V1.210-V34_DS to "
                "V1.220-V34_DS in 00:00:",
                true},
        EndCase{"FailurePage", ",dieat=2", "x\r\ry", 1, "failed",
                "**** DO NOT TURN YOUR MODEM OFF! ****",
                "orventup: failed: **** DO NOT TURN YOUR MODEM OFF! ****", true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// Loop mode without a keyboard: two passes succeed, the modem dies in the third (its loader
// stops at the 10th record it has taken since it started), and the failed pass ends the run.
TEST(Report, LoopWritesOneObjectPerPass) {
    ScratchDirectory dir;
    write_samples(dir);
    // Each pass sends 4 records, so two passes use up 8 and the 10th is the second record of pass
    // 3. The value must stay above 8 and at most 12 for exactly the third pass to fail.
    OrventupProcess run(
        dir.path(),
        {"--com1=virtual:erase=100,dieat=10", "--report=report.jsonl", "loop", "0x3F8", "4"}, false,
        true);
    EXPECT_EQ(run.wait(LOOP_SECONDS), 1) << dir.read("orventup.err");
    const std::vector<json> report = report_of(dir);
    // Three objects and no fourth: the loop must end with the failed pass.
    ASSERT_EQ(report.size(), 3u) << dir.read("report.jsonl");
    expect_well_formed(report[0], 1, 0, "upgraded");
    expect_well_formed(report[1], 2, 0, "upgraded");
    expect_well_formed(report[2], 3, 1, "failed");
    // Objects stand in the order of the passes, and a pass can't start before the one ahead of it
    // has ended.
    EXPECT_LE(report[0].at("end").get<std::string>(), report[1].at("start").get<std::string>());
    const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
    ASSERT_EQ(err.size(), 2u) << dir.read("orventup.err");
    // In loop mode the line names its pass. It is the first line on standard error, so the two
    // successful passes put nothing ahead of it.
    EXPECT_EQ(err[0], "orventup: pass 3: failed: **** DO NOT TURN YOUR MODEM OFF! ****");
}

// ---- A modem process that waits, and connections that drop

std::vector<std::string> modem_args() {
    // The modem process writes the sample files itself, so tests that use it don't call
    // write_samples. Its 20 records leave 17 to go when when_midway sees the third, which is the
    // room a test needs to interrupt the upload.
    return {"--erase=100", "--version=V1.210-V34_DS", "--write-samples=.",
            "--sample-version=V1.220-V34_DS", "--sample-records=20"};
}

// The version alone could be right with a damaged image, so the hash over what the modem holds
// must also match the file, and the modem must be back in command mode, not waiting in its loader.
bool modem_programmed(const ModemReport& report, const ScratchDirectory& dir) {
    return report.version == "V1.220-V34_DS" && report.mode == "command" &&
           report.hash == test_support::file_hash(dir.path() + "/" + FIRMWARE_FILE);
}

// Waits until the loader has taken at least 3 records. The wait is bounded by RUN_SECONDS, so
// callers still assert the mode of the report they get back.
ModemReport when_midway(ModemProcess& modem) {
    return modem.report_until(
        [](const ModemReport& r) { return r.mode == "bootstrap" && r.records >= 3; }, RUN_SECONDS);
}

TEST(NoKeyboard, LogFromAScriptRecoversTheWaitingModemAndEndsByItself) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), modem_args());
    // An empty path would turn the option into a bare "--com1=" that names no device, so the test
    // stops here.
    ASSERT_NE(modem.path(), "");
    const std::string com1 = "--com1=" + modem.path();
    {
        // The inner block ends this process object before the reload starts, as both use the same
        // line and the same directory. This run asks for no report, so report.jsonl later holds
        // the reload's object alone.
        OrventupProcess first(dir.path(), {com1, "noprompt", "0x3F8", "4"});
        ASSERT_EQ(when_midway(modem).mode, "bootstrap");
        first.kill_dead();  // the PC dies
    }
    // LOG takes no address or IRQ here; the reload works from what the interrupted run left in the
    // directory.
    OrventupProcess reload(dir.path(), {com1, "--report=report.jsonl", "LOG"}, false, true);
    EXPECT_EQ(reload.wait(RUN_SECONDS), 0) << dir.read("orventup.err");
    EXPECT_TRUE(modem_programmed(modem.report(), dir)) << modem.report().text;
    const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
    ASSERT_EQ(err.size(), 1u) << dir.read("orventup.err");
    EXPECT_EQ(err[0].rfind("orventup: reloaded the modem on COM1 (" + modem.path() +
                               ") with V1.220-V34_DS in ",
                           0),
              0u)
        << err[0];
    const std::vector<json> report = report_of(dir);
    ASSERT_EQ(report.size(), 1u);
    expect_well_formed(report[0], 1, 0, "reloaded");
    // The interrupted modem's earlier version is not known to the reload, and the report says so
    // with a JSON null; the key itself is still there.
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
    // Sent only after the modem was seen midway, so the signal falls between the first records and
    // the end of the upload.
    run.signal(SIGHUP);
    EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("screen.log") << dir.read("orventup.err");
    // The run must end by itself: status 0 and no ending signal. In the menus the same signal
    // gives -1 and SIGHUP instead.
    EXPECT_EQ(run.end_signal(), 0);
    EXPECT_TRUE(modem_programmed(modem.report(), dir)) << modem.report().text;
    const std::string log = dir.read("screen.log");
    const size_t hung_up = log.find("the terminal hung up");
    ASSERT_NE(hung_up, std::string::npos) << log;
    // The search starts at the hang-up note, so only a success message written after it counts.
    EXPECT_NE(log.find(" Uploaded Firmware Successfully! ", hung_up), std::string::npos)
        << "the screen log goes on";
    const std::vector<json> report = report_of(dir);
    ASSERT_EQ(report.size(), 1u);
    expect_well_formed(report[0], 1, 0, "upgraded");
}

TEST(HangUp, InTheMenusEndsTheRunAsBefore) {
    ScratchDirectory dir;
    write_samples(dir);
    OrventupProcess run(dir.path(), {"--com1=virtual", "--screen-log=screen.log", "0x3F8", "4"});
    ASSERT_TRUE(run.type("x"));
    // Without this wait the signal could arrive while the program is still starting, and the test
    // would no longer show what happens in the menus.
    ASSERT_TRUE(run.file_shows("screen.log", "Press <ENTER> To Continue", RUN_SECONDS));
    run.signal(SIGHUP);
    // A process ended by a signal has no exit status, which wait() gives as -1; end_signal() then
    // names the signal.
    EXPECT_EQ(run.wait(RUN_SECONDS), -1);
    EXPECT_EQ(run.end_signal(), SIGHUP);
}

// Without --report the screen log tells of no report that could not be written.
TEST(Report, NoneAskedForIsNoFault) {
    ScratchDirectory dir;
    write_samples(dir);
    OrventupProcess run(dir.path(), {"--com1=virtual", "--screen-log=screen.log", "0x3F8", "4"});
    ASSERT_TRUE(run.type("x"));
    run.end_input();
    EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("orventup.err");
    EXPECT_EQ(dir.read("screen.log").find("--- note"), std::string::npos) << dir.read("screen.log");
    // The whole of standard error is compared, so any additional line fails the test.
    EXPECT_EQ(dir.read("orventup.err"), "orventup: nothing sent\n");
}

// ---- Misuse: what a script is told before any screen

struct MisuseCase {
    const char* name;
    std::vector<std::string> args;
    int exit_status;
    // Null means "not compared", used for the help text; an empty string demands that nothing was
    // printed.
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
         "orventup: --com5=/dev/ttyS0: unknown host option\n"},
        {"bogus", {"--bogus"}, 2, "", "orventup: --bogus: unknown host option\n"},
        {"screen_log_unwritable",
         {"--screen-log=no/such/dir/screen.log", "--com1=virtual", "0x3F8", "4"},
         2,
         "",
         "orventup: --screen-log: No such file or directory\n"},
        {"report_unwritable",
         {"--report=no/such/dir/report.jsonl", "--com1=virtual", "0x3F8", "4"},
         2,
         "",
         "orventup: --report: No such file or directory\n"},
        {"report_empty", {"--report=", "0x3F8", "4"}, 2, "", "orventup: --report: needs a value\n"},
        {"screen_log_empty",
         {"--screen-log=", "0x3F8", "4"},
         2,
         "",
         "orventup: --screen-log: needs a value\n"},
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

TEST(NoDevice, APromptingRunSaysOnceWhereTheModemShouldBe) {
    ScratchDirectory dir;
    OrventupProcess run(dir.path(), {"--screen-log=screen.log", "0x3F8", "4"});
    ASSERT_TRUE(run.type("x"));
    run.end_input();
    EXPECT_EQ(run.wait(RUN_SECONDS), 0);
    const std::string notice =
        "no device stands behind COM1 to COM4: name the modem's line with --com1=PATH (orventup "
        "--help-host lists the host options)";
    const std::vector<std::string> err = lines_of(dir.read("orventup.err"));
    // Exactly two lines, the notice and the result, is what proves that the notice is printed
    // once.
    ASSERT_EQ(err.size(), 2u) << dir.read("orventup.err");
    EXPECT_EQ(err[0], "orventup: " + notice);
    EXPECT_EQ(err[1], "orventup: nothing sent") << "the result line, after the screen";
    // The screen log must hold the same notice, after a prefix that ends in ": " and with the line
    // ending right behind it.
    EXPECT_NE(dir.read("screen.log").find(": " + notice + "\n"), std::string::npos);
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
         {"--version=V1.210-V34_DS"},
         true,
         0,
         "declined",
         "Dry run: the modem answered and the files passed their check",
         "V1.210-V34_DS"},
        {"silent", {"--silent"}, true, 1, "stopped", "Modem NOT Responding!", ""},
        {"no_bootstrap",
         {"--version=V1.210-V34_DS"},
         false,
         1,
         "stopped",
         "Cannot Find AMD_DS14.S37 Bootstrap File!",
         "V1.210-V34_DS"},
    };
    for (const DryRunCase& c : cases) {
        ScratchDirectory dir;
        if (c.files) write_samples(dir);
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
