// End to end: the reload branch of the program, straight from the command line or the LOG with no
// banner, page, menu or search: which reload runs, what it refuses to send, the resident reload's
// verdicts on a modem that needs none, and the parallel reload's probe for a resident loader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/e2e_harness.h"

namespace e2e_test {
namespace {

using test_support::E2eOptions;
using test_support::E2eRun;
using test_support::E2eSession;
using test_support::printable;
namespace keys = test_support::keys;

const char SERIAL_FILE[] = "V34130DS.S37";
const char PARALLEL_FILE[] = "V34130DP.S37";
const char LAUNCHER[] = "ORVENTUP.EXE %1 %2 %3 %4 %5 %6 %7 %8 %9\r\n";
// Each opening of a reload's line sends one XON first: a loader held by an XOFF of the run that
// was cut off speaks again.
const std::string XON = "\x11";

// The line after the XONs that begin it; "!" when it does not begin with one.
std::string after_xons(const std::string& sent) {
    const size_t at = sent.find_first_not_of(XON);
    if (at == 0) return "!";
    return at == std::string::npos ? "" : sent.substr(at);
}

using test_support::key_to_exit;

void expect_no_menus(const E2eRun& run) {
    EXPECT_FALSE(run.shows("IMPORTANT INFORMATION")) << run.screens_text();
    EXPECT_FALSE(run.shows("Automatic Detection of Modem"));
    EXPECT_FALSE(run.shows("Searching For Modem"));
}

// Which reload the settings choose, seen on a modem that waits for nothing (in command mode): the
// serial and parallel reloads send the firmware records at the recorded speed with no download
// command (in vain here), the resident reload asks the modem whether it works.
struct SelectionCase {
    const char* name;
    std::vector<std::string> args;
    const char* port_line;   // of the reload information box
    const char* sent_first;  // how the line begins
    int exit_code;
};

void PrintTo(const SelectionCase& c, std::ostream* out) {
    *out << c.name;
}

class ReloadSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(ReloadSelection, RunsTheReloadOfTheFamilyAndRomOption) {
    const SelectionCase& c = GetParam();
    E2eSession session;
    session.write_usual_files();
    const E2eRun run = session.run(c.args, key_to_exit());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.screens_text();
    expect_no_menus(run);
    EXPECT_TRUE(run.shows(c.port_line)) << run.screens_text();
    EXPECT_EQ(after_xons(run.sent).rfind(c.sent_first, 0), 0u)
        << printable(run.sent.substr(0, 200));
    EXPECT_EQ(run.sent.find("AT**"), std::string::npos);
}

const char SERIAL_PORT[] = " Serial Modem: Addr = 0x03F8, IRQ = 4";
const char PARALLEL_PORT[] = " Parallel Modem: Addr = 0x03F8, IRQ = 4";

INSTANTIATE_TEST_SUITE_P(
    E2e, ReloadSelection,
    ::testing::Values(
        SelectionCase{"Serial",
                      {"reload", "serial", "0x3F8", "4", "38400", SERIAL_FILE},
                      SERIAL_PORT,
                      "S3",
                      1},
        SelectionCase{"ParallelRom",
                      {"reload", "parallel", "Rom", "0x3F8", "4", "38400", PARALLEL_FILE},
                      PARALLEL_PORT,
                      "AT&FQ0E1\r",
                      0},
        SelectionCase{"ParallelRam",
                      {"reload", "parallel", "Ram", "0x3F8", "4", "38400", PARALLEL_FILE},
                      PARALLEL_PORT,
                      "S3",
                      1},
        SelectionCase{"ParallelWithoutOption",
                      {"reload", "parallel", "0x3F8", "4", "38400", PARALLEL_FILE},
                      PARALLEL_PORT,
                      "S3",
                      1},
        // No family word: parallel, the default.
        SelectionCase{
            "NoFamily", {"reload", "0x3F8", "4", "38400", PARALLEL_FILE}, PARALLEL_PORT, "S3", 1}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

// A reload that cannot be done as recorded sends nothing at all, so the loader still waiting in
// the modem is not disturbed, and stops with its message.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;  // {"LOG"} replays the LOG below
    const char* log;                // "" for none
    const char* message;
};

const char BAD_FILE[] = "V34199DS.S37";

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class ReloadRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ReloadRefusals, SendNothingAndStop) {
    const RefusalCase& c = GetParam();
    E2eSession session;
    session.write_usual_files();
    session.directory().write(BAD_FILE, "S3090000000001020304ED\r\nS70500000000FA\r\n");
    if (c.log[0] != '\0') session.directory().write("ORVENTUP.LOG", c.log);
    const E2eRun run = session.run(c.args, key_to_exit());
    EXPECT_EQ(run.exit_code, 1) << run.screens_text();
    expect_no_menus(run);
    EXPECT_EQ(run.row_of(c.message), 11) << run.out << run.screens_text();
    // Nothing, or the XON of the parallel reload's line opened for its probe before the refusal.
    EXPECT_TRUE(run.sent.empty() || run.sent == XON) << printable(run.sent);
    EXPECT_FALSE(session.directory().exists("ORVENTUP.BAT"));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ReloadRefusals,
    ::testing::Values(
        // The LOG names a firmware file that has been deleted since (V34131DS.S37 is not there):
        // the replay drops it, and the stop says which file is missing.
        RefusalCase{"SerialLogWhoseFileWasDeleted",
                    {"LOG"},
                    "ORVENTUP.EXE Color 0x03F8 4 38400 V34131DS.S37 Serial Reload\r\n",
                    " ERROR in Firmware File: V34131DS.S37 "},
        RefusalCase{"ParallelLogWhoseFileWasDeleted",
                    {"LOG"},
                    "ORVENTUP.EXE Color 0x03F8 4 38400 v34131ds Parallel Reload\r\n",
                    " ERROR in Firmware File: V34131DS.S37 "},
        RefusalCase{"FirmwareFileFailsItsCheck",
                    {"reload", "serial", "0x3F8", "4", "38400", BAD_FILE},
                    "",
                    " ERROR in Firmware File: V34199DS.S37 "},
        // A reload typed by hand without a speed: there is no divisor, and the bootstrap listens
        // at one speed only.
        RefusalCase{"NoSpeed",
                    {"reload", "serial", "0x3F8", "4", SERIAL_FILE},
                    "",
                    " Cannot Set Baud for Upload "},
        RefusalCase{"ParallelNoSpeed",
                    {"reload", "parallel", "0x3F8", "4", PARALLEL_FILE},
                    "",
                    " Cannot Set Baud for Upload "},
        // IRQ 8 passes the command line, but the line driver cannot use it.
        RefusalCase{"LineCannotOpen",
                    {"reload", "serial", "0x3F8", "8", "38400", SERIAL_FILE},
                    "",
                    " Specified Port NOT available! "},
        RefusalCase{"NoPortAtAll",
                    {"reload", "serial", "38400", SERIAL_FILE},
                    "",
                    " Specified Port NOT available! "},
        RefusalCase{"ResidentLineCannotOpen",
                    {"reload", "parallel", "Rom", "0x3F8", "8", "38400", PARALLEL_FILE},
                    "",
                    " Specified Port NOT available! "}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The resident reload on a modem whose resident loader is not signalling: is the modem working?
struct VerdictCase {
    const char* name;
    const char* modem;
    const char* line1;
    const char* line3;
    int exit_code;
    bool launcher;
};

void PrintTo(const VerdictCase& c, std::ostream* out) {
    *out << c.name;
}

class ResidentReloadVerdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(ResidentReloadVerdicts, TellWhetherTheModemWorks) {
    const VerdictCase& c = GetParam();
    E2eSession session(c.modem);
    session.write_usual_files();
    const E2eRun run = session.run(
        {"reload", "parallel", "Rom", "0x3F8", "4", "38400", PARALLEL_FILE}, key_to_exit());
    EXPECT_EQ(run.exit_code, c.exit_code) << run.screens_text();
    ASSERT_EQ(run.key_screens.size(), 1u) << run.screens_text();
    const std::string& screen = run.key_screens[0];
    EXPECT_NE(screen.find(c.line1), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.line3), std::string::npos) << screen;
    EXPECT_EQ(session.directory().exists("ORVENTUP.BAT"), c.launcher);
    if (c.launcher) {
        EXPECT_EQ(session.directory().read("ORVENTUP.BAT"), LAUNCHER);
    }
    // Asked, never sent anything to program.
    EXPECT_EQ(run.sent.find("S3"), std::string::npos) << printable(run.sent);
    EXPECT_EQ(run.sent.rfind(XON + "AT&FQ0E1\r", 0), 0u) << printable(run.sent);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ResidentReloadVerdicts,
    ::testing::Values(
        VerdictCase{"Working", "version=V1.300-V34_DP", " Modem Responding Normally ",
                    " Firmware Version: V1.300-V34_DP ", 0, true},
        VerdictCase{"Silent", "silent", " Modem Responding Abnormally! ",
                    " Unable To Determine Firmware Version ", 1, false},
        // Answers the set-up but gives a version text of no family: not known to work.
        VerdictCase{"NoVersion", "version=V1.300-XYZ", " Modem Responding Abnormally! ",
                    " Unable To Determine Firmware Version ", 1, false}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return info.param.name; });

// The upgrade of the session's modem without prompts, cut off dead in its 41st firmware record.
void upgrade_cut_off(E2eSession& session) {
    E2eOptions cut;
    cut.stop = test_support::stop_in_line(test_support::record_at(40 * 32));
    ASSERT_TRUE(session.run({"noprompt", "0x3F8", "4"}, cut).stopped_dead);
}

// A LOG without " Rom", as a LOG of an older run or a reload typed by hand would be.
const char PARALLEL_LOG_WITHOUT_ROM[] =
    "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DP.S37 Parallel Reload\r\n";

// The parallel reload's probe for a resident loader: the flow-control characters the modem sends
// within 18 ticks of the line opening at 9600. More than four XON or more than four XOFF: the
// resident loader is signalling; the LOG is written again for it (" Rom", 9600) and the resident
// reload, probing again with its own threshold of two, sends the firmware to it.
struct ProbeCase {
    const char* name;
    const char* modem;
    bool resident_upgrade;  // the upgrade that was cut went to the resident loader
    const char* injected;   // flow-control characters put on the line at each opening at 9600
    bool resident_reload;
};

void PrintTo(const ProbeCase& c, std::ostream* out) {
    *out << c.name;
}

class ParallelReloadProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ParallelReloadProbe, ChoosesTheLoaderThatSignals) {
    const ProbeCase& c = GetParam();
    E2eSession session(c.modem);
    session.write_usual_files();
    upgrade_cut_off(session);
    const std::string log = PARALLEL_LOG_WITHOUT_ROM;
    session.directory().write("ORVENTUP.LOG", log);

    E2eOptions options = key_to_exit();
    options.inject.speed = 9600;
    options.inject.bytes = c.injected;
    const E2eRun run = session.run({"LOG"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.screens_text();
    EXPECT_EQ(session.flash_differs_from(PARALLEL_FILE), "");
    EXPECT_TRUE(session.directory().exists("ORVENTUP.BAT"));
    if (c.resident_reload) {
        EXPECT_EQ(session.directory().read("ORVENTUP.LOG"),
                  "ORVENTUP.EXE Color 0x03F8 4 9600 V34130DP.S37 Parallel Reload Rom\r\n");
        EXPECT_TRUE(run.shows("Reloading Firmware at 9600 BPS")) << run.screens_text();
        EXPECT_TRUE(run.shows(" Please turn your Computer OFF and then ON "));
    } else {
        EXPECT_EQ(session.directory().read("ORVENTUP.LOG"), log);
        EXPECT_TRUE(run.shows("Reloading Firmware at 38400 BPS")) << run.screens_text();
        EXPECT_TRUE(run.shows(" Reloaded Firmware Successfully! "));
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ParallelReloadProbe,
    ::testing::Values(
        // The resident loader's own signalling: an XON every 100 ms at 9600.
        ProbeCase{"ResidentLoaderSignalling", "version=V1.000-V34_DP", true, "", true},
        // Its XONs slowed to one a minute, so that the characters put on the line decide.
        ProbeCase{"FiveXoff", "version=V1.000-V34_DP,xon=60000", true, "\x13\x13\x13\x13\x13",
                  true},
        ProbeCase{"FourOfEach", "version=V1.210-V34_DP", false, "\x13\x11\x13\x11\x13\x11\x13\x11",
                  false}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// The parallel reload finds the resident loader signalling but cannot write the LOG again: its
// message and no failure page; nothing sent but the XON before its probe, the old LOG as it was, a
// failed run.
TEST(ParallelReload, LogThatCannotBeWrittenAgainSendsNothing) {
    E2eSession session("version=V1.000-V34_DP");
    session.write_usual_files();
    upgrade_cut_off(session);
    const std::string log = PARALLEL_LOG_WITHOUT_ROM;
    session.directory().write("ORVENTUP.LOG", log);
    ASSERT_EQ(::chmod((session.directory().path() + "/ORVENTUP.LOG").c_str(), 0444), 0);

    const E2eRun run = session.run({"LOG"}, key_to_exit());
    EXPECT_EQ(run.exit_code, 1) << run.screens_text();
    EXPECT_TRUE(run.shows(" Unable to Create Log File: ORVENTUP.LOG ")) << run.screens_text();
    EXPECT_FALSE(run.shows("DO NOT TURN YOUR MODEM OFF"));
    EXPECT_EQ(run.sent, XON);
    EXPECT_EQ(session.directory().read("ORVENTUP.LOG"), log);
}

// The resident reload's own probe, after a cut resident upgrade whose LOG says " Rom": more than
// two flow-control characters of a kind and it sends the firmware; two, and it asks the modem
// whether it works (the loader does not answer the set-up command).
struct ThresholdCase {
    const char* name;
    const char* injected;
    bool uploads;
};

void PrintTo(const ThresholdCase& c, std::ostream* out) {
    *out << c.name;
}

class ResidentReloadProbe : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(ResidentReloadProbe, SendsTheFirmwareOnlyToALoaderThatSignals) {
    const ThresholdCase& c = GetParam();
    // The loader's own XONs slowed to one a minute: the characters put on the line decide.
    E2eSession session("version=V1.000-V34_DP,xon=60000");
    session.write_usual_files();
    upgrade_cut_off(session);

    E2eOptions options = key_to_exit();
    options.inject.speed = 9600;
    options.inject.bytes = c.injected;
    const E2eRun run = session.run({"LOG"}, options);
    EXPECT_EQ(run.exit_code, c.uploads ? 0 : 1) << run.screens_text();
    EXPECT_EQ(run.shows(" Please turn your Computer OFF and then ON "), c.uploads);
    EXPECT_EQ(run.shows(" Modem Responding Abnormally! "), !c.uploads);
    EXPECT_EQ(session.flash_differs_from(PARALLEL_FILE) == "", c.uploads);
    EXPECT_EQ(run.sent.rfind(XON + "AT&FQ0E1\r", 0) == 0, !c.uploads)
        << printable(run.sent.substr(0, 40));
}

INSTANTIATE_TEST_SUITE_P(E2e, ResidentReloadProbe,
                         ::testing::Values(ThresholdCase{"ThreeXoff", "\x13\x13\x13", true},
                                           ThresholdCase{"ThreeXon", "\x11\x11\x11", true},
                                           ThresholdCase{"TwoOfEach", "\x13\x11\x13\x11", false}),
                         [](const ::testing::TestParamInfo<ThresholdCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace e2e_test
