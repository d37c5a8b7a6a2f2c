// The CAUTION page with its keys, and the reload LOG it writes on yes.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "driver/run_settings.h"
#include "firmware/download_entry.h"
#include "pc/bus.h"
#include "support/line_harness.h"
#include "support/screen_harness.h"
#include "support/uploads_harness.h"

namespace {

using namespace test_support;

// Drives confirm_upload with scripted keys and checks its answer, the page on the screen and the
// log file. An answer of 1 means go on and 0 means stop; on yes the log line is written before the
// function returns, and a log that cannot be created turns the yes into 0. The settings are filled
// inside the rig's run, just before the call, and the screen is read back from the snapshots taken
// as the keys were given. None of the paths checked for it sends anything to the modem.
constexpr char LOG_LINE[] = "ORVENTUP.EXE Color 0x03F8 4 38400 V34121DS.S37 Serial Reload\r\n";

// The settings an upgrade of a serial modem on COM1 at 38400 has when it reaches the page.
void serial_upgrade_settings() {
    // These strings come back in LOG_LINE, and the file name also on the page, so a change here
    // needs the same change there.
    snprintf(run_settings.firmware_file, sizeof(run_settings.firmware_file), "V34121DS.S37");
    snprintf(run_settings.family_text, sizeof(run_settings.family_text), "Serial");
    snprintf(run_settings.colour_text, sizeof(run_settings.colour_text), "Color");
}

struct CautionCase {
    const char* name;
    std::vector<pc::KeyStroke> keys;
    int result;
};

// Y and N count in either case, and a key that carries no character counts as yes. Other
// characters, Escape and Enter among them, leave the page waiting, so those cases end with a key
// that does decide.
TEST(UploadConfirm, CautionPageKeys) {
    using namespace keys;
    const CautionCase cases[] = {
        {"Y", {ascii('Y')}, 1},
        {"y", {ascii('y')}, 1},
        {"N", {ascii('N')}, 0},
        {"n", {ascii('n')}, 0},
        {"a key without a character is yes", {F1}, 1},
        {"the keypad's arrow is yes too", {KEYPAD_DOWN}, 1},
        {"other keys change nothing", {ascii('x'), SPACE, ESCAPE, ENTER, DOWN, ascii('n')}, 0},
        {"other keys, then Y", {ascii('q'), ascii('1'), ascii('Y')}, 1},
    };
    for (const CautionCase& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        rig.attach_modem();
        std::vector<ScriptKey> script;
        // Each key is tied to the page's heading, so it belongs to the moment when the page is on
        // the screen.
        for (pc::KeyStroke key : c.keys)
            script.push_back({key, "**** CAUTION ****"});
        keyboard_script(script);
        // The start value -2 is an answer confirm_upload is not expected to give, so a call that
        // never took place cannot pass as a no.
        int result = -2;
        std::string after;
        rig.run(38400, [&] {
            serial_upgrade_settings();
            result = confirm_upload();
            // The snapshot is taken inside the run, right after the return, to show what the
            // function itself leaves on the screen.
            after = screen_snapshot();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(keyboard_script_left(), 0u) << "every key was waited for";
        ASSERT_EQ(keyboard_script_screens().size(), c.keys.size());
        // The last screen is the one before the deciding key, so it also proves that ignored keys
        // left the page standing.
        const std::string& page = keyboard_script_screens().back();
        EXPECT_NE(page.find(" Ready to Upload Firmware File V34121DS.S37 to Modem. "),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find(" Press 'Y' To Proceed, 'N' To Exit "), std::string::npos) << page;
        EXPECT_EQ(after.find("CAUTION"), std::string::npos) << "the page is closed";
        EXPECT_EQ(after.find("Press 'Y'"), std::string::npos) << "the prompt is cleared";
        // The log may exist only after a yes; a no must leave the directory without it.
        EXPECT_EQ(rig.directory().exists("ORVENTUP.LOG"), c.result == 1);
        if (c.result == 1) {
            EXPECT_EQ(rig.directory().read("ORVENTUP.LOG"), LOG_LINE);
        }
        EXPECT_EQ(rig.sent_text(), "") << "nothing goes to the modem";
    }
}

TEST(UploadConfirm, CautionPageLayout) {
    UploadRig rig;
    rig.attach_modem();
    keyboard_script({{keys::ascii('n'), "**** CAUTION ****"}});
    rig.run(38400, [&] {
        serial_upgrade_settings();
        confirm_upload();
    });
    ASSERT_EQ(keyboard_script_screens().size(), 1u);
    std::string page = keyboard_script_screens()[0];
    // Twelve lines from row 10, framed from row 9, in the warning colours.
    const char* rows[] = {
        "**** CAUTION ****",
        " Ready to Upload Firmware File V34121DS.S37 to Modem. ",
        "",
        " If this process is interrupted your Modem may be left in an",
        " unusable state and may require factory repair.",
        "",
        " The Upload will take about 90sec.",
        "",
        " Call our Technical Support prior to returning your modem.",
        "",
        " Tarvenix Technologies assumes no liability for any damages",
        " resulting from the use of this program.",
    };
    // Walks past ten line ends, rows 0 to 9, so that start stands on the first character of row
    // 10. The loop after it then moves one row at a time, and searching within the row leaves room
    // for the frame around the text.
    size_t start = 0;
    for (int y = 0; y < 10; ++y)
        start = page.find('\n', start) + 1;
    for (int i = 0; i < 12; ++i) {
        size_t end = page.find('\n', start);
        std::string row = page.substr(start, end - start);
        EXPECT_NE(row.find(rows[i]), std::string::npos) << "row " << 10 + i << ": " << row;
        start = end + 1;
    }
}

// A path too long for the page is shown by its end, and the page with its shadow stays inside
// the screen's frame, whose columns are left as they were on every row.
TEST(UploadConfirm, CautionPageWithALongPathStaysInsideTheFrame) {
    UploadRig rig;
    rig.attach_modem();
    keyboard_script({{keys::ascii('n'), "**** CAUTION ****"}});
    rig.run(38400, [&] {
        serial_upgrade_settings();
        snprintf(run_settings.firmware_file, sizeof(run_settings.firmware_file),
                 "FIRMWARE\\RELEASES\\SERIAL\\V34121DS.S37");
        for (int y = 0; y < 25; ++y) {
            screen_put(0, y, "\xBA", 0x1F);
            screen_put(79, y, "\xBA", 0x1F);
        }
        confirm_upload();
    });
    ASSERT_EQ(keyboard_script_screens().size(), 1u);
    std::istringstream page(keyboard_script_screens()[0]);
    std::string row;
    for (int y = 0; std::getline(page, row); ++y) {
        EXPECT_EQ(row.rfind("\u2551", 0), 0u) << "row " << y << ": " << row;
        EXPECT_TRUE(row.ends_with("\u2551")) << "row " << y << ": " << row;
        if (y == 11) {
            EXPECT_NE(
                row.find(
                    " Ready to Upload Firmware File ...ELEASES\\SERIAL\\V34121DS.S37 to Modem. "),
                std::string::npos)
                << row;
        }
    }
}

TEST(UploadConfirm, WithoutPromptsThePageStandsBrieflyAndCountsAsYes) {
    UploadRig rig;
    rig.attach_modem();
    int result = -2;
    int ticks = 0;
    std::string mid;
    rig.run(38400, [&] {
        serial_upgrade_settings();
        run_settings.prompts = 0;
        // Starting on a tick edge makes the whole ticks counted below exact.
        line_harness::tick_edge();
        pc::Time start = pc::now();
        // Tick 10 lies after the 6 ticks of pause before the page and before the answer at tick
        // 15, so the page must be visible then.
        rig.after_ticks(10, [&] { mid = screen_snapshot(); });
        result = confirm_upload();
        ticks = whole_ticks_between(start, pc::now());
    });
    EXPECT_EQ(result, 1);
    EXPECT_NE(mid.find("**** CAUTION ****"), std::string::npos) << mid;
    // The pause before the page (three pauses of two tick changes), then the 9 ticks of the answer.
    EXPECT_EQ(ticks, 3 * 2 + 9);
    EXPECT_EQ(rig.directory().read("ORVENTUP.LOG"), LOG_LINE);
}

TEST(UploadConfirm, LogThatCannotBeWrittenStops) {
    UploadRig rig;
    rig.attach_modem();
    // A directory with the log's name stands in the way, so the file cannot be created.
    rig.directory().make_directory("ORVENTUP.LOG");
    // The first key says yes to the page and the second dismisses the error message; both have to
    // be used up for the test to pass.
    keyboard_script({{keys::ascii('Y'), "**** CAUTION ****"},
                     {keys::ENTER, " Unable to Create Log File: ORVENTUP.LOG "}});
    int result = -2;
    rig.run(38400, [&] {
        serial_upgrade_settings();
        result = confirm_upload();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(keyboard_script_left(), 0u) << "the message waited for its key";
    ASSERT_EQ(keyboard_script_screens().size(), 2u);
    EXPECT_NE(keyboard_script_screens()[1].find(" Press any Key To Exit "), std::string::npos)
        << keyboard_script_screens()[1];
    EXPECT_EQ(rig.sent_text(), "");
}

}  // namespace
