// The real orventup binary in a real terminal (a tmux pane) against the virtual modem behind COM1:
// a whole interactive upgrade with Enter, the arrow keys and Y, each screen read as the user sees
// it, and the terminal handed back as it was. In wall-clock time, with the pauses the program
// keeps for the modem (the notes, the flash erase, the gathering after each upload): about twenty
// seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/process_harness.h"
#include "support/tmux_harness.h"
#include "virtual_modem/samples.h"

namespace {

using test_support::TmuxSession;

// Waits up to about seconds for text on the pane.
bool wait_long(TmuxSession& session, const std::string& text, int seconds) {
    for (int waited = 0; waited < seconds; waited += 5) {
        if (session.wait_for(text)) return true;
    }
    return false;
}

// A user reads a page before answering: keys typed before a page has settled are thrown away.
void read_then_press(TmuxSession& session, const std::string& keys) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    session.send_keys(keys);
}

TEST(TerminalUpgrade, InteractiveUpgradeWithArrowKeysEndsWithTheResultBox) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    test_support::ScratchDirectory dir;
    ASSERT_TRUE(vmodem::write_bootstrap_file(dir.path() + "/AMD_DS14.S37", 'S'));
    ASSERT_TRUE(vmodem::write_firmware_file(dir.path() + "/V34130DS.S37", "V1.300-V34_DS", 60));
    TmuxSession session;
    ASSERT_TRUE(session.start(
        80, 25, test_support::orventup_shell_line(dir.path(), "--com1=virtual:erase=300")));

    ASSERT_TRUE(session.wait_for("T A R V E N I X")) << session.pane();
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("Press <ENTER> To Continue")) << session.pane();
    read_then_press(session, "Enter");

    // The main menu: down to the specify item.
    ASSERT_TRUE(session.wait_for("║ √ Automatic Detection of Modem   ║")) << session.pane();
    read_then_press(session, "Down");
    ASSERT_TRUE(session.wait_for("║ √ Specify Modem Address and IRQ  ║")) << session.pane();
    EXPECT_TRUE(session.wait_for("Select this item if you know the COM Port Address and IRQ"));
    session.send_keys("Enter");

    // The address menu under its note: 0x3F8, the first item.
    ASSERT_TRUE(session.wait_for("Please Select Modem Address")) << session.pane();
    EXPECT_TRUE(session.wait_for("√ 0x3F8")) << session.pane();
    read_then_press(session, "Enter");

    // The IRQ menu: down twice to IRQ 4.
    ASSERT_TRUE(session.wait_for("Please Select Modem IRQ Number")) << session.pane();
    read_then_press(session, "Down");
    ASSERT_TRUE(session.wait_for("√IRQ 3")) << session.pane();
    session.send_keys("Down");
    ASSERT_TRUE(session.wait_for("√IRQ 4")) << session.pane();
    session.send_keys("Enter");

    // The modem found at the port given, the files checked, the CAUTION page.
    ASSERT_TRUE(session.wait_for("Serial Modem Found: Addr = 0x03F8, IRQ = 4")) << session.pane();
    EXPECT_NE(session.pane().find("Present Firmware Version: V1.210-V34_DS"), std::string::npos);
    ASSERT_TRUE(wait_long(session, "**** CAUTION ****", 15)) << session.pane();
    std::string screen = session.pane();
    EXPECT_NE(screen.find("Ready to Upload Firmware File V34130DS.S37 to Modem."),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Press 'Y' To Proceed, 'N' To Exit"), std::string::npos) << screen;
    read_then_press(session, "y");

    // The uploads, then the result box.
    ASSERT_TRUE(wait_long(session, "Uploading Firmware at 38400 BPS, #Records: 60", 15))
        << session.pane();
    ASSERT_TRUE(wait_long(session, "Uploaded Firmware Successfully!", 30)) << session.pane();
    screen = session.pane();
    EXPECT_NE(screen.find("New Firmware Version: V1.300-V34_DS"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Elapsed Time: 00:00:"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Press any Key To Exit"), std::string::npos) << screen;
    EXPECT_EQ(dir.read("ORVENTUP.LOG"),
              "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DS.S37 Serial Reload\r\n");

    read_then_press(session, "Enter");
    test_support::expect_terminal_given_back(session, dir, "0");
}

}  // namespace
