// End to end: every stop message of the main loop and of the upgrades, where it stands, that the
// run counts as failed, and what had gone out on the line by then: never a download command nor
// a record before the download entry.
#include <gtest/gtest.h>

#include <functional>

#include "pc/machine.h"
#include "pc/screen_log.h"
#include "support/e2e_harness.h"

namespace e2e_test {
namespace {

using test_support::E2eOptions;
using test_support::E2eRun;
using test_support::E2eSession;
using test_support::printable;

// What the line carried when the stop came.
enum class Sent {
    nothing,        // not a byte
    no_download,    // the dialogue only: no download command, no record
    download_last,  // the download command was the last thing sent
};

struct StopCase {
    const char* name;
    const char* modem;
    std::vector<std::string> args;
    std::function<void(E2eSession&)> prepare;  // the files in the directory and the like
    const char* line1;
    const char* line2;  // "" for none
    int row;            // the screen row of line 1
    Sent sent;
    std::function<void(E2eSession&, E2eOptions&)> options = {};
};

void usual_files(E2eSession& session) {
    session.write_usual_files();
}

// Automatic detection chosen in the main menu; a key for the stop message.
E2eOptions search_keys() {
    namespace keys = test_support::keys;
    E2eOptions options;
    options.keys = test_support::keys_to_the_main_menu();
    options.keys.insert(options.keys.end(), {{keys::ENTER, "Automatic Detection of Modem"},
                                             {keys::ENTER, " Modem Not Found! "}});
    return options;
}

void silent_when_sent(E2eSession& session, E2eOptions& options, const char* text) {
    options.watches = {test_support::when_sent(text, 1, [&session] {
        vmodem::Faults faults;
        faults.silent = true;
        session.modem().set_faults(faults);
    })};
}

constexpr double TICK_SECONDS = pc::PIT_TICK_SECONDS;

const std::vector<std::string> GIVEN_PORT = {"noprompt", "0x3F8", "4"};

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, ShowTheMessageAndSendNothingMore) {
    const StopCase& c = GetParam();
    E2eSession session(c.modem);
    c.prepare(session);
    E2eOptions options;
    if (c.options) c.options(session, options);
    const E2eRun run = session.run(c.args, options);

    EXPECT_EQ(run.exit_code, 1) << run.screens_text();
    EXPECT_EQ(run.row_of(c.line1), c.row) << run.screens_text();
    if (c.line2[0] != '\0') {
        EXPECT_EQ(run.row_of(c.line2), c.row + 1);
    }
    const int stop = run.screen_with(c.line1);
    ASSERT_GE(stop, 0);
    EXPECT_NE(run.screens[static_cast<size_t>(stop)].find(" Press any Key To Exit "),
              std::string::npos);
    // Without prompts the message stands about half a second (9 ticks), then the DOS screen is
    // back: the last screen, which the log takes at the end of the run without waiting for it to
    // settle.
    ASSERT_EQ(static_cast<size_t>(stop) + 2, run.screens.size()) << run.screens_text();
    const double settle = pc::SCREEN_LOG_SETTLE_MILLIS / 1000.0;
    EXPECT_NEAR(run.screen_seconds[stop + 1] + settle - run.screen_seconds[stop], 9 * TICK_SECONDS,
                0.06);
    EXPECT_FALSE(run.shows("Uploading")) << run.screens_text();
    switch (c.sent) {
        case Sent::nothing:
            EXPECT_EQ(run.sent, "");
            break;
        case Sent::no_download:
            EXPECT_EQ(run.sent.find("AT**"), std::string::npos) << printable(run.sent);
            EXPECT_EQ(run.sent.find("S3"), std::string::npos) << printable(run.sent);
            EXPECT_FALSE(session.directory().exists("ORVENTUP.LOG"));
            break;
        case Sent::download_last: {
            const size_t entry = run.sent.rfind("AT**");
            ASSERT_NE(entry, std::string::npos) << printable(run.sent);
            EXPECT_EQ(run.sent.find('\r', entry), run.sent.size() - 1) << printable(run.sent);
            EXPECT_TRUE(session.directory().exists("ORVENTUP.LOG"));
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    E2e, Stops,
    ::testing::Values(
        // The main loop's stops: the port, the modem, the speed, the file's family.
        StopCase{"PortInUse", "", GIVEN_PORT, usual_files, " Specified Port NOT available! ", "",
                 12, Sent::nothing,
                 [](E2eSession&, E2eOptions& options) {
                     // Another driver holds IRQ 4.
                     options.machine_setup = [] { pc::foreign_driver_install(0x0C); };
                 }},
        StopCase{"ModemSilent", "silent", GIVEN_PORT, usual_files, " Modem NOT Responding! ", "",
                 12, Sent::no_download},
        StopCase{"SpeedNotAnswered",
                 "",
                 {"noprompt", "0x3F8", "4", "115200"},
                 usual_files,
                 " Cannot Set Baud for Upload ",
                 "",
                 11,
                 Sent::no_download},
        StopCase{"SerialModemGivenAParallelFile",
                 "",
                 {"noprompt", "0x3F8", "4", "V34130DP.S37"},
                 usual_files,
                 " Wrong File Type for Modem: V34130DP.S37 ",
                 "",
                 11,
                 Sent::no_download},
        // The upgrades' stops before the CAUTION page.
        StopCase{"BootstrapMissing", "", GIVEN_PORT,
                 [](E2eSession& s) { s.write_firmware("V1.300-V34_DS"); },
                 " Cannot Find AMD_DS14.S37 Bootstrap File! ", "", 11, Sent::no_download},
        StopCase{"NoFirmwareFile", "", GIVEN_PORT, [](E2eSession& s) { s.write_bootstrap_files(); },
                 " Cannot Find Firmware Hex File! ", "", 11, Sent::no_download},
        StopCase{"NoFirmwareFileForTheResidentLoader", "version=V1.000-V34_DP", GIVEN_PORT,
                 [](E2eSession& s) {
                     s.write_bootstrap_files();
                     s.write_firmware("V1.300-V34_DS");
                 },
                 " Cannot Find Firmware Hex File! ", "", 11, Sent::no_download},
        StopCase{"NotTheMakersModem", "maker=Someone Else V.34", GIVEN_PORT, usual_files,
                 " Non Tarvenix Modem Detected, ", " Cannot Upload Firmware! ", 11,
                 Sent::no_download},
        StopCase{"BadBootstrap", "", GIVEN_PORT,
                 [](E2eSession& s) {
                     usual_files(s);
                     s.directory().write("AMD_DS14.S37", "S00600004844521B\r\nS70500000000FA\r\n");
                 },
                 " ERROR in Bootstrap File: AMD_DS14.S37 ", "", 11, Sent::no_download},
        StopCase{"BadFirmware", "", GIVEN_PORT,
                 [](E2eSession& s) {
                     usual_files(s);
                     s.directory().write("V34130DS.S37", "S3090000000001020304ED\r\n");
                 },
                 " ERROR in Firmware File: V34130DS.S37 ", "", 11, Sent::no_download},
        StopCase{"BadFirmwareForTheResidentLoader", "version=V1.000-V34_DP", GIVEN_PORT,
                 [](E2eSession& s) {
                     usual_files(s);
                     s.directory().write("V34130DP.S37", "S70500000000FA\r\n");
                 },
                 " ERROR in Firmware File: V34130DP.S37 ", "", 11, Sent::no_download},
        // The download entry unconfirmed: the CAUTION page was accepted and the LOG written.
        StopCase{"DownloadModeUnconfirmed", "", GIVEN_PORT, usual_files,
                 " Could NOT Initiate Modem Download ", "", 11, Sent::download_last,
                 [](E2eSession& s, E2eOptions& o) { silent_when_sent(s, o, "AT**\r"); }},
        StopCase{"ResidentEntryRefused", "version=V1.000-V34_DP,resident=no", GIVEN_PORT,
                 usual_files, " Could NOT Initiate Modem Download ", "", 11, Sent::download_last}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// The search over the sixteen pairs finds no modem: only the set-up command went out, once at each
// pair on the modem's own address (COM1's, with IRQ 4, 2, 5 and 7).
TEST(Stops, SearchWithoutAnswerEndsWithModemNotFound) {
    E2eSession session("silent");
    usual_files(session);
    const E2eRun run = session.run({}, search_keys());
    EXPECT_EQ(run.exit_code, 1) << run.screens_text();
    EXPECT_EQ(run.row_of(" Modem Not Found! "), 12) << run.screens_text();
    EXPECT_EQ(run.sent, "AT&FQ0E1\rAT&FQ0E1\rAT&FQ0E1\rAT&FQ0E1\r");
    EXPECT_EQ(test_support::keyboard_script_left(), 0u);
}

// Escape during the search abandons it before the next pair.
TEST(Stops, EscapeDuringTheSearchEndsWithModemNotFound) {
    E2eSession session("silent");
    usual_files(session);
    E2eOptions options = search_keys();
    options.watches = {test_support::when_sent(
        "AT&FQ0E1\r", 1, [] { test_support::key_push(test_support::keys::ESCAPE); })};
    const E2eRun run = session.run({}, options);
    EXPECT_EQ(run.exit_code, 1) << run.screens_text();
    EXPECT_TRUE(run.shows(" Modem Not Found! "));
    EXPECT_EQ(run.sent, "AT&FQ0E1\r");
}

// A reload LOG that cannot be written at the CAUTION page: its message, nothing sent, a failed run.
// (ORVENTUP.TMP, the name the LOG is written under first, is taken by a directory.)
TEST(Stops, LogThatCannotBeWrittenStopsBeforeTheDownload) {
    E2eSession session;
    usual_files(session);
    session.directory().make_directory("ORVENTUP.TMP");
    const E2eRun run = session.run(GIVEN_PORT);
    EXPECT_EQ(run.exit_code, 1) << run.screens_text();
    EXPECT_EQ(run.row_of(" Unable to Create Log File: ORVENTUP.LOG "), 11) << run.screens_text();
    EXPECT_EQ(run.sent.find("AT**"), std::string::npos) << printable(run.sent);
    EXPECT_FALSE(session.directory().exists("ORVENTUP.LOG"));
}

}  // namespace
}  // namespace e2e_test
