// End to end: the passes of the main loop: the port given or searched for, the menus' answers,
// the upload speed chosen, and loop mode with its alternating file, Escape between passes and a
// failed pass that waits for a key.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/e2e_harness.h"

namespace e2e_test {
namespace {

using test_support::count_of;
using test_support::E2eOptions;
using test_support::E2eRun;
using test_support::E2eSession;
using test_support::printable;
namespace keys = test_support::keys;

void usual_files(E2eSession& session) {
    session.write_bootstrap_files();
    session.write_firmware("V1.300-V34_DS");
}

// The file of every CAUTION page shown, in order.
std::vector<std::string> files_confirmed(const E2eRun& run) {
    const std::string before = "Ready to Upload Firmware File ";
    const std::string after = " to Modem.";
    std::vector<std::string> files;
    std::string last;
    for (const std::string& screen : run.screens) {
        std::string file;
        const size_t at = screen.find(before);
        if (at != std::string::npos) {
            const size_t start = at + before.size();
            file = screen.substr(start, screen.find(after, start) - start);
        }
        // One page stands on several settled screens; a new page follows a screen without one.
        if (!file.empty() && file != last) files.push_back(file);
        last = file;
    }
    return files;
}

// With the address and IRQ on the command line, automatic detection tests that port and searches
// nothing; the found box has no COM number. "N" at the CAUTION page ends the run as chosen.
TEST(MainLoop, AutomaticDetectionWithAGivenPortChecksOnlyThatPort) {
    E2eSession session;
    usual_files(session);
    E2eOptions options;
    options.keys = test_support::keys_to_the_main_menu();
    options.keys.insert(options.keys.end(),
                        {{keys::ENTER, "Automatic Detection of Modem"},
                         {keys::ascii('n'), "Press 'Y' To Proceed, 'N' To Exit"}});
    const E2eRun run = session.run({"0x3F8", "4"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.screens_text();
    EXPECT_TRUE(run.shows(" Checking Modem Please Wait... ")) << run.screens_text();
    EXPECT_FALSE(run.shows("Searching For Modem"));
    EXPECT_TRUE(run.shows(" Serial Modem Found: Addr = 0x03F8, IRQ = 4"));
    EXPECT_EQ(count_of(run.sent, "AT&FQ0E1\r"), 1u);
    EXPECT_EQ(run.sent.find("AT**"), std::string::npos);
    EXPECT_FALSE(session.directory().exists("ORVENTUP.LOG"));
}

// The specify item shows the address and IRQ menus under their notes even when the command line
// gave both, and their answers win (IRQ 9 taken as 2 would be refused here: the modem is at IRQ 4).
TEST(MainLoop, SpecifiedAddressAndIrqReplaceThoseOfTheCommandLine) {
    E2eSession session;
    usual_files(session);
    E2eOptions options;
    options.keys = test_support::keys_to_the_main_menu();
    options.keys.insert(options.keys.end(),
                        {{keys::DOWN, "Automatic Detection of Modem"},
                         {keys::ENTER, "Specify Modem Address and IRQ"},
                         {keys::ENTER, "  Please Select Modem Address "},
                         {keys::DOWN, "  Please Select Modem IRQ Number "},
                         {keys::DOWN, "IRQ 3"},
                         {keys::ENTER, "IRQ 4"},
                         {keys::ascii('N'), "Press 'Y' To Proceed, 'N' To Exit"}});
    const E2eRun run = session.run({"0x2F8", "3"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.screens_text();
    EXPECT_EQ(test_support::keyboard_script_left(), 0u) << run.screens_text();
    EXPECT_NE(run.key_screens[4].find("0x2E8"), std::string::npos);    // the address menu
    EXPECT_NE(run.key_screens[7].find(" IRQ 9 "), std::string::npos);  // the IRQ menu
    EXPECT_TRUE(run.shows(" Serial Modem Found: Addr = 0x03F8, IRQ = 4")) << run.screens_text();
}

// The upload speed: one step below the fastest speed the modem answers, 9600 when only that
// answers, and a speed from the command line tried alone.
struct SpeedCase {
    const char* name;
    const char* modem;
    const char* speed_argument;  // "" for none
    int probes;                  // "AT\r" sent to find the speed
    const char* speed;           // in the LOG
};

void PrintTo(const SpeedCase& c, std::ostream* out) {
    *out << c.name;
}

class UploadSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(UploadSpeed, IsChosenByProbing) {
    const SpeedCase& c = GetParam();
    E2eSession session(c.modem);
    usual_files(session);
    std::vector<std::string> args = {"noprompt", "0x3F8", "4"};
    if (c.speed_argument[0] != '\0') args.push_back(c.speed_argument);
    const E2eRun run = session.run(args);
    EXPECT_EQ(run.exit_code, 0) << run.screens_text();
    const std::string dialogue = run.sent.substr(0, run.sent.find("AT**"));
    EXPECT_EQ(count_of(dialogue, "AT\r"), static_cast<size_t>(c.probes)) << printable(dialogue);
    EXPECT_EQ(
        session.directory().read("ORVENTUP.LOG"),
        "ORVENTUP.EXE Color 0x03F8 4 " + std::string(c.speed) + " V34130DS.S37 Serial Reload\r\n");
    EXPECT_TRUE(run.shows("Uploading Firmware at " + std::string(c.speed) + " BPS"));
    EXPECT_EQ(session.flash_differs_from("V34130DS.S37"), "");
}

INSTANTIATE_TEST_SUITE_P(
    E2e, UploadSpeed,
    ::testing::Values(SpeedCase{"AnswersAt57600", "maxspeed=57600", "", 2, "38400"},
                      SpeedCase{"AnswersAt38400", "maxspeed=38400", "", 3, "19200"},
                      SpeedCase{"AnswersOnlyAt9600", "maxspeed=19200", "", 3, "9600"},
                      SpeedCase{"GivenSpeedAlone", "maxspeed=57600", "19200", 1, "19200"},
                      SpeedCase{"Given57600", "maxspeed=57600", "57600", 1, "57600"}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return info.param.name; });

// Loop mode with a file named: pass 1 takes the named file, pass 2 the newest by pattern, pass 3
// the named one again; Escape typed during pass 3 ends the run once that pass is done.
TEST(LoopMode, AlternatesTheNamedAndTheNewestFileUntilEscape) {
    E2eSession session;
    session.write_bootstrap_files();
    session.write_firmware("V1.300-V34_DS");
    session.write_firmware("V1.400-V34_DS");
    E2eOptions options;
    options.watches = {
        test_support::when_sent("AT**\r", 3, [] { test_support::key_push(keys::ESCAPE); })};
    const E2eRun run = session.run({"loop", "0x3F8", "4", "V34130DS.S37"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.screens_text();
    EXPECT_EQ(files_confirmed(run),
              (std::vector<std::string>{"V34130DS.S37", "V34140DS.S37", "V34130DS.S37"}));
    EXPECT_EQ(count_of(run.sent, "AT**\r"), 3u);
    EXPECT_EQ(session.modem().version(), "V1.300-V34_DS");
    EXPECT_EQ(session.flash_differs_from("V34130DS.S37"), "");
}

// A pass that fails waits for a key at the console, its failure page on the screen, and ends the
// run.
TEST(LoopMode, FailedPassWaitsForAKeyAndEnds) {
    E2eSession session;
    usual_files(session);
    E2eOptions options;
    // From the second download entry on, the bootstrap loader answers no firmware record.
    options.watches = {test_support::when_sent("AT**\r", 2, [&session] {
        vmodem::Faults faults;
        faults.ack_after = 0;
        session.modem().set_faults(faults);
    })};
    options.keys = {{keys::ENTER, "**** DO NOT TURN YOUR MODEM OFF! ****"}};
    const E2eRun run = session.run({"loop", "0x3F8", "4"}, options);
    EXPECT_EQ(run.exit_code, 1) << run.screens_text();
    ASSERT_EQ(run.key_screens.size(), 1u) << run.screens_text();
    EXPECT_NE(run.key_screens[0].find("ORVENTUP LOG"), std::string::npos);
    EXPECT_EQ(count_of(run.sent, "AT**\r"), 2u);
    EXPECT_EQ(files_confirmed(run).size(), 2u);
}

}  // namespace
}  // namespace e2e_test
