// End to end: every stop message of the main loop and of the upgrades, where it stands, that the
// run counts as failed, and what had gone out on the line by then: never a download command nor
// a record before the download entry.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/screen_log.h"
#include "pc/machine.h"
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

// The file's S7 record moved up to stand after its record at: where an upload would stop.
void end_record_moved_up(E2eSession& session, const std::string& name, size_t at) {
    const std::string text = session.directory().read(name);
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 2) {
        end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
    }
    ASSERT_GT(lines.size(), at + 1);
    ASSERT_EQ(lines.back().substr(0, 2), "S7");
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.back());
    lines.pop_back();
    std::string moved;
    for (const std::string& line : lines)
        moved += line + "\r\n";
    session.directory().write(name, moved);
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

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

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
    // Without prompts the message stands about half a second (9 ticks), then the run ends: the
    // message is the log's last screen (the DOS screen given back is not the program's).
    ASSERT_EQ(static_cast<size_t>(stop) + 1, run.screens.size()) << run.screens_text();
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
        StopCase{"FirmwareEndingBeforeItsLastRecords", "", GIVEN_PORT,
                 [](E2eSession& s) {
                     usual_files(s);
                     end_record_moved_up(s, "V34130DS.S37", 30);
                 },
                 " ERROR in Firmware File: V34130DS.S37 ", "", 11, Sent::no_download},
        StopCase{"BootstrapEndingBeforeItsLastRecords", "", GIVEN_PORT,
                 [](E2eSession& s) {
                     usual_files(s);
                     end_record_moved_up(s, "AMD_DS14.S37", 3);
                 },
                 " ERROR in Bootstrap File: AMD_DS14.S37 ", "", 11, Sent::no_download},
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
// The old LOG is read-only, which the program respects: it stays as it was. A file of the name
// the LOG was once written under first is the user's and plays no part.
TEST(Stops, LogThatCannotBeWrittenStopsBeforeTheDownload) {
    E2eSession session;
    usual_files(session);
    const std::string old_log = "ORVENTUP.EXE Mono 0x02F8 3 9600 V34087DS.S37 Serial Reload\r\n";
    session.directory().write("ORVENTUP.LOG", old_log);
    ASSERT_EQ(::chmod((session.directory().path() + "/ORVENTUP.LOG").c_str(), 0444), 0);
    session.directory().write("ORVENTUP.TMP", "the user's own");
    const E2eRun run = session.run(GIVEN_PORT);
    EXPECT_EQ(run.exit_code, 1) << run.screens_text();
    EXPECT_EQ(run.row_of(" Unable to Create Log File: ORVENTUP.LOG "), 11) << run.screens_text();
    EXPECT_EQ(run.sent.find("AT**"), std::string::npos) << printable(run.sent);
    EXPECT_EQ(session.directory().read("ORVENTUP.LOG"), old_log);
    EXPECT_EQ(session.directory().read("ORVENTUP.TMP"), "the user's own");
    const std::vector<std::string> left = session.directory().list();
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](const std::string& name) { return name.find('.') == name.npos; }),
              0)
        << "no temporary file is left";
}

// A firmware file deep in directories: every box that names it shows its end, the file's own
// name, and stands inside the screen's frame.
struct LongPathCase {
    const char* name;
    const char* modem;
    const char* file;  // the usual file copied to the deep directory, or "" for a bad one
    bool reload;
    std::vector<std::string> shown;  // texts that must stand on the screens, "..." then the end
};

TEST(Stops, LongPathsAreShownByTheirEndInsideTheFrame) {
    const std::vector<LongPathCase> cases = {
        {"bad_firmware",
         "",
         "",
         false,
         {" Checking ...", "\\V34130DS.S37 Firmware File, Please Wait... ",
          " ERROR in Firmware File: ..."}},
        {"wrong_file_type", "", "V34130DP.S37", false, {" Wrong File Type for Modem: ..."}},
        {"resident_bad_firmware",
         "version=V1.000-V34_DP",
         "",
         false,
         {" Checking ...", "\\V34130DP.S37 Firmware File, Please Wait... ",
          " ERROR in Firmware File: ..."}},
        {"reload_bad_firmware",
         "",
         "",
         true,
         {" Reloading Firmware File: ...", " ERROR in Firmware File: ..."}},
    };
    for (const LongPathCase& c : cases) {
        E2eSession session(c.modem);
        usual_files(session);
        const std::string base = session.directory().path();
        if (base.find('.') != std::string::npos) GTEST_SKIP() << "no DOS path: " << base;
        std::string deep;
        for (const char* component :
             {"FIRMWARE", "RELEASES", "MODEMS", "SERIAL", "VERSION1", "ARCHIVE"}) {
            deep += std::string(deep.empty() ? "" : "/") + component;
            session.directory().make_directory(deep);
        }
        const std::string name = c.file[0] != '\0'              ? c.file
                                 : std::string(c.modem).empty() ? "V34130DS.S37"
                                                                : "V34130DP.S37";
        session.directory().write(deep + "/" + name, c.file[0] != '\0'
                                                         ? session.directory().read(c.file)
                                                         : "S3090000000001020304ED\r\n");
        std::string dos = "C:" + base + "/" + deep + "/" + name;
        for (char& ch : dos)
            ch = ch == '/' ? '\\' : ch;
        if (dos.size() > 97) GTEST_SKIP() << "too long for a DOS path: " << dos;
        ASSERT_GT(dos.size(), 75u) << dos;
        std::vector<std::string> args = {"noprompt", "0x3F8", "4", dos};
        if (c.reload) args = {"reload", "serial", "0x3F8", "4", "38400", dos};
        const E2eRun run = session.run(args, c.reload ? test_support::key_to_exit() : E2eOptions{});
        EXPECT_EQ(run.exit_code, 1) << c.name << run.screens_text();
        const std::string tail = name + " ";
        for (const std::string& text : c.shown)
            EXPECT_TRUE(run.shows(text)) << c.name << ": " << text << run.screens_text();
        EXPECT_TRUE(run.shows("\\ARCHIVE\\" + tail)) << c.name << run.screens_text();
        for (const std::string& screen : run.screens) {
            // Rows 1 to 23 begin and end with the frame's double line (the last screen is DOS's).
            if (&screen == &run.screens.back()) break;
            size_t at = screen.find('\n');
            for (int row = 1; row <= 23 && at != std::string::npos; ++row) {
                const size_t end = screen.find('\n', at + 1);
                const std::string line = screen.substr(at + 1, end - at - 1);
                EXPECT_EQ(line.rfind("\u2551", 0), 0u) << c.name << " row " << row << "\n"
                                                       << screen;
                EXPECT_EQ(line.size() >= 3 ? line.substr(line.size() - 3) : line, "\u2551")
                    << c.name << " row " << row << "\n"
                    << screen;
                at = end;
            }
        }
    }
}

}  // namespace
}  // namespace e2e_test
