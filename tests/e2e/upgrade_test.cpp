// End to end: whole upgrades as a user runs them, against the virtual modem: what the user
// pressed, what the screens showed, what crossed the line, what the flash holds afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/e2e_harness.h"

namespace e2e_test {
namespace {

using test_support::E2eOptions;
using test_support::E2eRun;
using test_support::E2eSession;
using test_support::printable;
using test_support::sent_in_order;
namespace keys = test_support::keys;

// A user at the keyboard: the banner ended with Enter, the start page accepted, the main menu's
// automatic detection, "Y" at the CAUTION page, a key at the result box.
TEST(Upgrade, InteractiveSerialUpgradeFindsTheModemAndReplacesItsFirmware) {
    E2eSession session;
    session.write_bootstrap_files();
    session.write_firmware("V1.300-V34_DS");
    E2eOptions options;
    options.keys = test_support::keys_to_the_main_menu();
    options.keys.insert(options.keys.end(),
                        {{keys::ENTER, "Automatic Detection of Modem"},
                         {keys::ascii('y'), "Press 'Y' To Proceed, 'N' To Exit"},
                         {keys::ENTER, "Uploaded Firmware Successfully!"}});
    const E2eRun run = session.run({}, options);

    EXPECT_EQ(run.exit_code, 0) << run.screens_text();
    ASSERT_EQ(run.key_screens.size(), 5u) << run.screens_text();
    EXPECT_NE(run.key_screens[1].find("IMPORTANT INFORMATION"), std::string::npos);
    EXPECT_NE(run.key_screens[2].find("Specify Modem Address and IRQ"), std::string::npos);
    EXPECT_NE(run.key_screens[3].find("**** CAUTION ****"), std::string::npos);
    EXPECT_NE(run.key_screens[3].find("Ready to Upload Firmware File V34130DS.S37 to Modem."),
              std::string::npos);
    // The search, the modem found at COM1 by it, the checks, the uploads, in this order.
    int at = 0;
    for (const char* step :
         {" Searching For Modem Please Wait... ",
          " Serial Modem Found at COM1: Addr = 0x03F8, IRQ = 4",
          " Checking AMD_DS14.S37 Bootstrap File, Please Wait...  ",
          " Checking V34130DS.S37 Firmware File, Please Wait... ",
          "Uploading Bootstrap at 38400 BPS, #Records: 7",
          "Uploading Firmware at 38400 BPS, #Records: 120", " Uploaded Firmware Successfully! "}) {
        at = run.screen_with(step, at);
        ASSERT_GE(at, 0) << "no screen shows \"" << step << "\"\n" << run.screens_text();
    }
    const std::string& result = run.key_screens[4];
    EXPECT_NE(result.find(" Present Firmware Version: V1.210-V34_DS"), std::string::npos);
    EXPECT_NE(result.find(" Elapsed Time: 00:00:"), std::string::npos);
    EXPECT_NE(result.find(" New Firmware Version: V1.300-V34_DS "), std::string::npos);
    EXPECT_NE(result.find(" Press any Key To Exit "), std::string::npos);

    EXPECT_EQ(session.flash_differs_from("V34130DS.S37"), "");
    EXPECT_EQ(session.modem().version(), "V1.300-V34_DS");
    EXPECT_EQ(session.directory().read("ORVENTUP.LOG"),
              "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DS.S37 Serial Reload\r\n");
    EXPECT_FALSE(session.directory().exists("ORVENTUP.BAT"));
    // Identified, asked for its make, set to 38400, switched to download mode, bootstrap and
    // firmware sent, asked for the new version.
    EXPECT_TRUE(sent_in_order(run.sent, {"AT&FQ0E1\r", "ATI3\r", "ATI4\r", "AT\r", "AT**\r",
                                         session.first_record("AMD_DS14.S37"),
                                         session.first_record("V34130DS.S37"), "ATI3\r"}))
        << printable(run.sent.substr(0, 400));
}

// The scratch directory as a DOS path from the root of drive C: ("C:\\TMP\\ORAB12CD\\").
std::string dos_directory(E2eSession& session) {
    std::string path = "C:";
    for (char c : session.directory().path())
        path += c == '/' ? '\\' : c;
    return path + "\\";
}

// A firmware file named by a long path: the CAUTION page and the progress box show the end of
// the path, so that they still fit on the screen, and the run goes on to the result box with every
// window closed in its turn.
TEST(Upgrade, LongFirmwarePathKeepsTheCautionPageOnTheScreen) {
    namespace fs = std::filesystem;
    E2eSession session;
    session.write_bootstrap_files();
    session.write_firmware("V1.300-V34_DS");
    const fs::path top = session.directory().path();
    fs::create_directories(top / "FIRMWARE" / "RELEASED" / "STAGE01");
    fs::rename(top / "V34130DS.S37", top / "FIRMWARE" / "RELEASED" / "STAGE01" / "V34130DS.S37");
    const std::string path = dos_directory(session) + "FIRMWARE\\RELEASED\\STAGE01\\V34130DS.S37";
    ASSERT_GT(path.size(), 45u);

    E2eOptions options;
    options.keys = test_support::keys_to_the_main_menu();
    options.keys.insert(options.keys.end(),
                        {{keys::ENTER, "Automatic Detection of Modem"},
                         {keys::ascii('y'), "Press 'Y' To Proceed, 'N' To Exit"},
                         {keys::ENTER, "Uploaded Firmware Successfully!"}});
    const E2eRun run = session.run({path}, options);

    EXPECT_EQ(run.exit_code, 0) << run.screens_text();
    ASSERT_EQ(run.key_screens.size(), 5u) << run.screens_text();
    EXPECT_NE(run.key_screens[3].find("**** CAUTION ****"), std::string::npos)
        << run.key_screens[3];
    EXPECT_NE(run.key_screens[3].find("Ready to Upload Firmware File ...LEASED\\STAGE01\\"
                                      "V34130DS.S37 to Modem."),
              std::string::npos)
        << run.key_screens[3];
    // The page's shadow leaves the frame's right column as it is on every row.
    std::istringstream caution(run.key_screens[3]);
    std::string row;
    for (int y = 0; std::getline(caution, row); ++y) {
        const bool framed = y == 0 || y == 24 || row.ends_with("\u2551");
        EXPECT_TRUE(framed) << "row " << y << ": " << row;
    }
    // The record counter stays inside the progress box's frame.
    EXPECT_GE(run.screen_with("File: ...GE01\\V34130DS.S37   Record: 0120        \u2551"), 0)
        << run.screens_text();
    // The found box is still there beneath the result box.
    EXPECT_NE(run.key_screens[4].find(" Serial Modem Found at COM1: Addr = 0x03F8, IRQ = 4"),
              std::string::npos)
        << run.key_screens[4];
    EXPECT_EQ(session.flash_differs_from("FIRMWARE/RELEASED/STAGE01/V34130DS.S37"), "");
}

// The three upgrades on their main paths without prompts, each chosen by the modem that was
// found: its family, and for a parallel modem whether its early firmware has the resident loader.
struct UpgradeCase {
    const char* name;
    const char* modem;  // the virtual modem's settings
    const char* firmware;
    const char* download;   // the download command sent
    const char* bootstrap;  // the bootstrap file sent; "" for none
    const char* result;     // a line of the result box
    const char* log;
};

void PrintTo(const UpgradeCase& c, std::ostream* out) {
    *out << c.name;
}

class UpgradePaths : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(UpgradePaths, RunsTheProcedureOfTheModemFound) {
    const UpgradeCase& c = GetParam();
    E2eSession session(c.modem);
    session.write_bootstrap_files();
    session.write_firmware(c.firmware);
    const std::string file = E2eSession::firmware_name(c.firmware);
    const E2eRun run = session.run({"noprompt", "0x3F8", "4"});

    EXPECT_EQ(run.exit_code, 0) << run.screens_text();
    EXPECT_TRUE(run.shows(" Uploaded Firmware Successfully! ")) << run.screens_text();
    EXPECT_TRUE(run.shows(c.result)) << run.screens_text();
    EXPECT_EQ(session.flash_differs_from(file), "");
    EXPECT_EQ(session.modem().version(), c.firmware);
    EXPECT_EQ(session.directory().read("ORVENTUP.LOG"), std::string(c.log) + "\r\n");
    EXPECT_FALSE(session.directory().exists("ORVENTUP.BAT"));

    const size_t entry = run.sent.find(c.download);
    ASSERT_NE(entry, std::string::npos) << printable(run.sent.substr(0, 300));
    const std::string after_entry = run.sent.substr(entry);
    for (const char* other : {"AMD_DS14.S37", "AMD_DP14.S37"}) {
        const bool expected = std::string(c.bootstrap) == other;
        EXPECT_EQ(after_entry.find(session.first_record(other)) != std::string::npos, expected)
            << other;
    }
    EXPECT_NE(after_entry.find(session.first_record(file)), std::string::npos);
    // Only the bootstrap path asks for the new version; the resident path asks "AT" only.
    EXPECT_EQ(after_entry.find("ATI3\r") != std::string::npos, c.bootstrap[0] != '\0');
}

INSTANTIATE_TEST_SUITE_P(
    E2e, UpgradePaths,
    ::testing::Values(
        UpgradeCase{"Serial", "", "V1.300-V34_DS", "AT**\r", "AMD_DS14.S37",
                    " New Firmware Version: V1.300-V34_DS ",
                    "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DS.S37 Serial Reload"},
        UpgradeCase{"ParallelThroughTheBootstrap", "version=V1.210-V34_DP", "V1.300-V34_DP",
                    "AT**\r", "AMD_DP14.S37", " New Firmware Version: V1.300-V34_DP ",
                    "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DP.S37 Parallel Reload"},
        UpgradeCase{"ResidentAt38400", "version=V1.000-V34_DP", "V1.300-V34_DP", "AT**1\r", "",
                    " Please turn your Computer OFF and then ON ",
                    "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DP.S37 Parallel Reload Rom"},
        // The other early version, on a modem that hears 19200 at most: the upload runs at 9600.
        UpgradeCase{"ResidentAt9600", "version=V0.870-V34_DP,maxspeed=19200", "V1.300-V34_DP",
                    "AT**0\r", "", " Before using your Modem.",
                    "ORVENTUP.EXE Color 0x03F8 4 9600 V34130DP.S37 Parallel Reload Rom"}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return info.param.name; });

// After the upload the modem does not tell its version: the failure page, and the run failed.
TEST(Upgrade, ModemSilentAfterTheUploadGivesTheFailurePage) {
    E2eSession session;
    session.write_bootstrap_files();
    session.write_firmware("V1.300-V34_DS");
    E2eOptions options;
    // The loader reports success; then the modem falls silent as the program asks its version.
    options.watches = {test_support::when_sent("ATI3\r", 2, [&session] {
        vmodem::Faults faults;
        faults.silent = true;
        session.modem().set_faults(faults);
    })};
    const E2eRun run = session.run({"noprompt", "0x3F8", "4"}, options);
    EXPECT_EQ(run.exit_code, 1) << run.screens_text();
    EXPECT_TRUE(run.shows("**** DO NOT TURN YOUR MODEM OFF! ****")) << run.screens_text();
    EXPECT_TRUE(run.shows("following command:   ORVENTUP LOG"));
    EXPECT_FALSE(run.shows("Uploaded Firmware Successfully!"));
}

// The checking notes stand long enough to be read however fast the check is: the bootstrap note
// 18 ticks after its check, the firmware note at least 54 ticks on the bootstrap path and 72 on
// the resident path. (Seconds of machine time; a tick is about 54.9 ms.)
struct NotesCase {
    const char* name;
    const char* modem;
    const char* firmware;
    const char* first_note;
    double first_seconds;  // from the first note to the next screen
    const char* second_note;
    double second_seconds;  // "" for none
};

void PrintTo(const NotesCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckingNotes : public ::testing::TestWithParam<NotesCase> {};

TEST_P(CheckingNotes, StandTheirMinimumTime) {
    const NotesCase& c = GetParam();
    E2eSession session(c.modem);
    session.write_bootstrap_files();
    session.write_firmware(c.firmware);
    const E2eRun run = session.run({"noprompt", "0x3F8", "4"});
    EXPECT_EQ(run.exit_code, 0);
    auto stands = [&](const char* note) {
        const int shown = run.screen_with(note);
        EXPECT_GE(shown, 0) << note << run.screens_text();
        if (shown < 0 || shown + 1 >= static_cast<int>(run.screens.size())) return 0.0;
        return run.screen_seconds[shown + 1] - run.screen_seconds[shown];
    };
    EXPECT_NEAR(stands(c.first_note), c.first_seconds, 0.06);
    if (c.second_note[0] != '\0') {
        EXPECT_NEAR(stands(c.second_note), c.second_seconds, 0.06);
    }
}

constexpr double TICK_SECONDS = pc::PIT_TICK_SECONDS;

INSTANTIATE_TEST_SUITE_P(
    E2e, CheckingNotes,
    ::testing::Values(NotesCase{"BootstrapPath", "", "V1.300-V34_DS",
                                " Checking AMD_DS14.S37 Bootstrap File, Please Wait...  ",
                                18 * TICK_SECONDS,
                                " Checking V34130DS.S37 Firmware File, Please Wait... ",
                                54 * TICK_SECONDS},
                      NotesCase{"ResidentPath", "version=V1.000-V34_DP", "V1.300-V34_DP",
                                " Checking V34130DP.S37 Firmware File, Please Wait... ",
                                72 * TICK_SECONDS, "", 0}),
    [](const ::testing::TestParamInfo<NotesCase>& info) { return info.param.name; });

// The make rule, for a modem whose ATI4 answer does not name the maker: only the two special
// firmware names may go to it (letter case aside, and as bare names); the resident path has no
// such rule, and "tarvenix" on the command line waives the question.
struct MakeRuleCase {
    const char* name;
    const char* modem;
    std::vector<std::string> args;
    bool uploads;
};

void PrintTo(const MakeRuleCase& c, std::ostream* out) {
    *out << c.name;
}

class MakeRule : public ::testing::TestWithParam<MakeRuleCase> {};

TEST_P(MakeRule, DecidesWhatANonMakersModemMayTake) {
    const MakeRuleCase& c = GetParam();
    E2eSession session(c.modem);
    session.write_bootstrap_files();
    session.write_firmware("V1.210-V34_DS");  // V34121DS.S37
    session.write_firmware("V1.300-V34_DS");
    session.write_firmware("V1.300-V34_DP");
    std::vector<std::string> args = {"noprompt", "0x3F8", "4"};
    for (std::string arg : c.args) {
        // "@" stands for the scratch directory as a DOS path from the root.
        if (arg[0] == '@') arg = dos_directory(session) + arg.substr(1);
        args.push_back(arg);
    }
    const E2eRun run = session.run(args);
    EXPECT_EQ(run.exit_code, c.uploads ? 0 : 1) << run.out << run.screens_text();
    EXPECT_EQ(run.shows(" Non Tarvenix Modem Detected, "), !c.uploads);
    EXPECT_EQ(run.shows(" Uploaded Firmware Successfully! "), c.uploads);
    EXPECT_EQ(run.sent.find("AT**") != std::string::npos, c.uploads);
}

const char FOREIGN[] = "maker=Someone Else V.34 Data/Fax";
const char FOREIGN_EARLY[] = "maker=Someone Else V.34 Data/Fax,version=V1.000-V34_DP";

INSTANTIATE_TEST_SUITE_P(
    E2e, MakeRule,
    ::testing::Values(MakeRuleCase{"SpecialName", FOREIGN, {"V34121DS.S37"}, true},
                      MakeRuleCase{"SpecialNameInLowerCase", FOREIGN, {"v34121ds.s37"}, true},
                      MakeRuleCase{"OtherName", FOREIGN, {"V34130DS.S37"}, false},
                      MakeRuleCase{"NewestByPattern", FOREIGN, {}, false},
                      MakeRuleCase{"SpecialNameWithADirectory", FOREIGN, {"@V34121DS.S37"}, false},
                      MakeRuleCase{"ResidentPathHasNoRule", FOREIGN_EARLY, {}, true},
                      MakeRuleCase{"Waived", FOREIGN, {"tarvenix", "V34130DS.S37"}, true}),
    [](const ::testing::TestParamInfo<MakeRuleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e_test
