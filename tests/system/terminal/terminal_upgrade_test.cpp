// The real orventup binary in a real terminal (a tmux pane) against the virtual modem behind COM1:
// a whole interactive upgrade with Enter, the arrow keys and Y, each screen read as the user sees
// it, and the terminal handed back as it was; the same in a window of 80 x 24, page by page, with
// the window resized in a menu; and a stop message and a failure page at 80 x 24. In wall-clock
// time, with the pauses the program keeps for the modem (the notes, the flash erase, the gathering
// after each upload): about twenty seconds each.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// The serial bootstrap and firmware V1.300 in dir, and orventup started there with the arguments
// in a window of width x height, up to its banner.
void start_at_banner(TmuxSession& session, const test_support::ScratchDirectory& dir, int width,
                     int height, const std::string& arguments) {
    ASSERT_TRUE(vmodem::write_bootstrap_file(dir.path() + "/AMD_DS14.S37", 'S'));
    ASSERT_TRUE(vmodem::write_firmware_file(dir.path() + "/V34130DS.S37", "V1.300-V34_DS", 60));
    ASSERT_TRUE(
        session.start(width, height, test_support::orventup_shell_line(dir.path(), arguments)));
    ASSERT_TRUE(session.wait_for("T A R V E N I X")) << session.pane();
}

TEST(TerminalUpgrade, InteractiveUpgradeWithArrowKeysEndsWithTheResultBox) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    test_support::ScratchDirectory dir;
    TmuxSession session;
    start_at_banner(session, dir, 80, 25, "--com1=virtual:erase=300");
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

// ---- A window of 80 x 24

constexpr const char* TITLE = "Modem Flash Firmware Update Program";

// The pane at 80 x 24 as it shows a page: every text of the page there, the key help on the last
// row, and the top border with its title, or, where the page leaves the border out, the title in
// the window's title.
void expect_page_at_24(TmuxSession& session, const std::vector<std::string>& texts,
                       const std::string& key_help, bool border_shown = true) {
    const test_support::Pane pane = test_support::pane_parse(session.pane());
    const std::string screen = session.pane();
    ASSERT_GE(pane.rows.size(), 24u) << screen;
    EXPECT_EQ(pane.text(24), "") << "24 rows:\n" << screen;
    for (const std::string& text : texts)
        EXPECT_NE(screen.find(text), std::string::npos) << "\"" << text << "\" in\n" << screen;
    EXPECT_NE(pane.text(23).find(key_help), std::string::npos) << "the last row:\n" << screen;
    EXPECT_EQ(pane.text(23).rfind("╚", 0), 0u) << "the bottom border:\n" << screen;
    if (border_shown) {
        EXPECT_NE(pane.text(0).find(TITLE), std::string::npos) << screen;
    } else {
        EXPECT_EQ(pane.text(0).rfind("║", 0), 0u) << "no top border:\n" << screen;
        std::string title;
        session.tmux("display-message -p '#{pane_title}'", &title);
        EXPECT_EQ(title, std::string(TITLE) + "\n");
    }
}

// Waits until the pane's row y holds text.
bool wait_for_row(TmuxSession& session, int y, const std::string& text) {
    for (int i = 0; i < 100; ++i) {
        if (test_support::pane_parse(session.pane()).text(y).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

constexpr const char* MENU_KEYS = "Use Arrow keys to select choice and then press 'Enter'";

TEST(TerminalUpgrade, EveryPageOfAnUpgradeInAWindowOf80x24) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    test_support::ScratchDirectory dir;
    TmuxSession session;
    start_at_banner(session, dir, 80, 24, "--com1=virtual:erase=300");
    expect_page_at_24(session, {"(C) 1995 Tarvenix Technologies. All Rights Reserved."},
                      "Version 1.00");
    session.send_keys("Enter");
    ASSERT_TRUE(session.wait_for("Press <ENTER> To Continue")) << session.pane();
    // The start page fills rows 2 to 23: its top border goes, its title to the window's.
    expect_page_at_24(session,
                      {"--- IMPORTANT INFORMATION ---", "DOS prompt by typing ORVENTUP",
                       "FAILURE TO DO SO MAY RESULT IN PERMANENT DAMAGE TO YOUR MODEM.",
                       "*** Please read the file README.TXT included with these files ***"},
                      "Press <ENTER> To Continue", false);
    read_then_press(session, "Enter");

    ASSERT_TRUE(session.wait_for("║ √ Automatic Detection of Modem   ║")) << session.pane();
    expect_page_at_24(
        session,
        {"Exit without upgrading", "If you are not sure of your Modem's Address and IRQ number,",
         "Please read README.TXT if you have not already done so."},
        MENU_KEYS);
    // The window grows to 25 rows, to a large one (the screen in its middle) and back to 24, in
    // the menu: each size redrawn whole.
    session.tmux("resize-window -x 80 -y 25");
    ASSERT_TRUE(wait_for_row(session, 24, MENU_KEYS)) << session.pane();
    test_support::Pane pane = test_support::pane_parse(session.pane());
    EXPECT_NE(pane.text(0).find(TITLE), std::string::npos) << session.pane();
    EXPECT_EQ(pane.at(22, 6).glyph, "║") << "the menu box at (22, 5)\n" << session.pane();
    EXPECT_EQ(pane.at(24, 6).glyph, "√") << session.pane();
    session.tmux("resize-window -x 132 -y 43");
    ASSERT_TRUE(wait_for_row(session, 33, MENU_KEYS)) << session.pane();
    pane = test_support::pane_parse(session.pane());
    EXPECT_EQ(pane.text(9).find("╔═"), 26u) << session.pane();
    EXPECT_NE(pane.text(9).find(TITLE), std::string::npos) << session.pane();
    EXPECT_EQ(pane.at(26 + 24, 9 + 6).glyph, "√") << session.pane();
    EXPECT_EQ(pane.text(8), "") << "nothing above the screen:\n" << session.pane();
    session.tmux("resize-window -x 80 -y 24");
    ASSERT_TRUE(wait_for_row(session, 23, MENU_KEYS)) << session.pane();
    expect_page_at_24(session, {"If you have multiple Modems in your system,"}, MENU_KEYS);

    read_then_press(session, "Down");
    ASSERT_TRUE(session.wait_for("║ √ Specify Modem Address and IRQ  ║")) << session.pane();
    ASSERT_TRUE(session.wait_for("system this method may be required.")) << session.pane();
    expect_page_at_24(session, {"Select this item if you know the COM Port Address and IRQ"},
                      MENU_KEYS);
    session.send_keys("Enter");

    ASSERT_TRUE(session.wait_for("√ 0x3F8")) << session.pane();
    expect_page_at_24(session, {"Please Select Modem Address", "0x2E8", "Exit"}, MENU_KEYS);
    read_then_press(session, "Enter");
    ASSERT_TRUE(session.wait_for("Please Select Modem IRQ Number")) << session.pane();
    ASSERT_TRUE(session.wait_for("√IRQ 2")) << session.pane();
    expect_page_at_24(session, {"IRQ 9", "Exit"}, MENU_KEYS);
    read_then_press(session, "Down");
    session.send_keys("Down");
    ASSERT_TRUE(session.wait_for("√IRQ 4")) << session.pane();
    session.send_keys("Enter");

    ASSERT_TRUE(session.wait_for("Serial Modem Found: Addr = 0x03F8, IRQ = 4")) << session.pane();
    ASSERT_TRUE(wait_long(session, "**** CAUTION ****", 15)) << session.pane();
    ASSERT_TRUE(session.wait_for("Press 'Y' To Proceed, 'N' To Exit")) << session.pane();
    expect_page_at_24(session,
                      {"Present Firmware Version: V1.210-V34_DS",
                       "Ready to Upload Firmware File V34130DS.S37 to Modem.",
                       "The Upload will take about", "resulting from the use of this program."},
                      "Press 'Y' To Proceed, 'N' To Exit");
    read_then_press(session, "y");

    ASSERT_TRUE(wait_long(session, "Uploading Firmware at 38400 BPS, #Records: 60", 15))
        << session.pane();
    expect_page_at_24(session, {"File: V34130DS.S37   Record: "}, "Please Wait");
    ASSERT_TRUE(wait_long(session, "Press any Key To Exit", 30)) << session.pane();
    expect_page_at_24(session,
                      {"Uploaded Firmware Successfully!",
                       "Elapsed Time: 00:00:", "New Firmware Version: V1.300-V34_DS"},
                      "Press any Key To Exit");
    read_then_press(session, "Enter");
    test_support::expect_terminal_given_back(session, dir, "0");
    std::string title;
    session.tmux("display-message -p '#{pane_title}'", &title);
    EXPECT_NE(title, std::string(TITLE) + "\n") << "the window's own title is back";
    EXPECT_NE(title, "\n") << "the window's own title is back";
}

// A stop message, then a failure page (a loader that dies in the upload), at 80 x 24.
TEST(TerminalUpgrade, StopMessageAndFailurePageInAWindowOf80x24) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "no tmux";
    test_support::ScratchDirectory dir;
    const auto run_to_main_menu = [&](TmuxSession& session, const std::string& arguments) {
        start_at_banner(session, dir, 80, 24, arguments);
        session.send_keys("Enter");
        ASSERT_TRUE(session.wait_for("Press <ENTER> To Continue")) << session.pane();
        read_then_press(session, "Enter");
        ASSERT_TRUE(session.wait_for("║ √ Automatic Detection of Modem   ║")) << session.pane();
        read_then_press(session, "Enter");
    };
    {
        TmuxSession session;
        run_to_main_menu(session, "--com1=virtual:silent 0x3F8 4");
        ASSERT_TRUE(wait_long(session, "Press any Key To Exit", 15)) << session.pane();
        expect_page_at_24(session, {"Modem NOT Responding!"}, "Press any Key To Exit");
        read_then_press(session, "Enter");
        test_support::expect_terminal_given_back(session, dir, "1");
    }
    {
        TmuxSession session;
        run_to_main_menu(session, "--com1=virtual:erase=300,dieat=30 0x3F8 4");
        ASSERT_TRUE(wait_long(session, "Press 'Y' To Proceed, 'N' To Exit", 15)) << session.pane();
        read_then_press(session, "y");
        ASSERT_TRUE(wait_long(session, "**** DO NOT TURN YOUR MODEM OFF! ****", 45))
            << session.pane();
        ASSERT_TRUE(session.wait_for("Press any Key To Exit")) << session.pane();
        // The failure page fills rows 2 to 23 as the start page does.
        expect_page_at_24(
            session,
            {"You must verify the operation of your modem before turning off the",
             "1. Do NOT Turn off power to your modem.", "following command:   ORVENTUP LOG",
             "You will be asked for the following reference number:"},
            "Press any Key To Exit", false);
        read_then_press(session, "Enter");
        test_support::expect_terminal_given_back(session, dir, "1");
    }
}

}  // namespace
