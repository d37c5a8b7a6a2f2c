// The banner, the start page and the menus on the program's screen: what each shows while it
// waits for a key, what each key answers, how long the pauses stand, and the screen left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/guidance_pages.h"
#include "driver/run_settings.h"
#include "line/tick_timers.h"
#include "machine/video_services.h"
#include "support/screen_harness.h"
#include "support/startup_harness.h"

namespace {

using namespace test_support;

const std::vector<std::string> NO_PROMPTS = {"0x3F8", "4", "noprompt"};
const std::string MENU_KEYS = " Use Arrow keys to select choice and then press 'Enter' ";
const std::string COMPANY_LINE = "T A R V E N I X   T E C H N O L O G I E S";

int centred(const std::string& text) {
    return (80 - static_cast<int>(text.size())) / 2;
}

// Rows 0 to 23, characters and attributes: all but the status row.
bool above_status_row_equal(const ScreenCells& a, const ScreenCells& b) {
    const size_t bytes = 24 * pc::TEXT_COLUMNS * 2;
    return std::equal(a.bytes.begin(), a.bytes.begin() + bytes, b.bytes.begin());
}

// The ticks counted by the program's tick service at each look at an empty keyboard while the
// screen shows text (in code page 437 cells); act, when given, runs at the first such look.
struct Looks {
    std::vector<uint32_t> ticks;
};
void looks_while_shown(const std::string& text, Looks* looks, std::function<void()> act = {}) {
    pc::keyboard_wait_hook_set([text, looks, act](pc::Time) {
        if (!screen_shows(text)) return;
        if (looks->ticks.empty() && act) act();
        looks->ticks.push_back(tick_timers.tick_count);
    });
}

TEST(Logo, BannerBoxAndHowLongItStands) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        size_t ticks;
    };
    const std::vector<Case> cases = {
        {"prompts", {}, 180},
        {"no_prompts", NO_PROMPTS, 18},
    };
    for (const Case& c : cases) {
        program_started(c.args, [&] {
            const ScreenCells before = screen_cells();
            Looks looks;
            ScreenCells shown;
            looks_while_shown(COMPANY_LINE, &looks, [&] { shown = screen_cells(); });
            show_logo();
            ASSERT_FALSE(looks.ticks.empty()) << c.name;
            // One look at every tick from the first to the last that the banner stands.
            EXPECT_EQ(looks.ticks.size(), c.ticks) << c.name;
            EXPECT_EQ(looks.ticks.back() - looks.ticks.front() + 1, c.ticks) << c.name;
            EXPECT_TRUE(screen_cells() == before) << c.name;

            // 76 x 13 with its frame, centred, white on red, its art between two blank lines.
            EXPECT_EQ(shown.text(2, 6, 1), "\xC9") << c.name;
            EXPECT_EQ(shown.text(3, 6, 74), std::string(74, '\xCD')) << c.name;
            EXPECT_EQ(shown.text(77, 6, 1), "\xBB") << c.name;
            EXPECT_EQ(shown.text(2, 18, 1), "\xC8") << c.name;
            EXPECT_EQ(shown.text(77, 18, 1), "\xBC") << c.name;
            EXPECT_EQ(shown.text(78, 7, 1), "\xDB") << c.name;  // the shadow
            EXPECT_EQ(shown.text(3, 7, 74), std::string(74, ' ')) << c.name;
            EXPECT_EQ(shown.text(3, 17, 74), std::string(74, ' ')) << c.name;
            for (int i = 0; i < LOGO_ART_LINES; ++i)
                EXPECT_EQ(shown.text(4, 8 + i, LOGO_ART_WIDTH), LOGO[1 + i]) << c.name;
            EXPECT_EQ(shown.text(6, 15, COMPANY_LINE.size()), COMPANY_LINE) << c.name;
            EXPECT_EQ(shown.attribute(6, 9), 0x4F) << c.name;
            EXPECT_EQ(shown.character(6, 9), 0xDB) << c.name;  // the first block letter
        });
    }
}

TEST(Logo, KeyWithCharacterEndsItAtOnceOthersAreUsedUp) {
    struct Case {
        const char* name;
        pc::KeyStroke key;
        size_t ticks;
    };
    const std::vector<Case> cases = {
        {"letter", keys::ascii('x'), 1},
        {"escape", keys::ESCAPE, 1},
        {"keypad_arrow", keys::KEYPAD_DOWN, 180},
        {"function_key", keys::F1, 180},
    };
    for (const Case& c : cases) {
        program_started({}, [&] {
            Looks looks;
            looks_while_shown(COMPANY_LINE, &looks, [&] { key_push(c.key); });
            show_logo();
            EXPECT_EQ(looks.ticks.back() - looks.ticks.front() + 1, c.ticks) << c.name;
            EXPECT_EQ(pc::keyboard_buffered(), 0) << c.name;
        });
    }
}

TEST(StartPage, PageAndPromptAndTheKeysThatAcceptIt) {
    struct Case {
        const char* name;
        pc::KeyStroke key;
        int accepted;
    };
    const std::vector<Case> cases = {
        {"enter", keys::ENTER, 1},
        {"function_key", keys::F1, 1},
        {"keypad_arrow", keys::KEYPAD_UP, 1},
        {"escape", keys::ESCAPE, 0},
        {"space", keys::SPACE, 0},
        {"letter", keys::ascii('y'), 0},
    };
    const std::string heading = "--- IMPORTANT INFORMATION ---";
    const std::string prompt = " Press <ENTER> To Continue ";
    for (const Case& c : cases) {
        program_started({}, [&] {
            const ScreenCells before = screen_cells();
            std::vector<ScreenCells> screens;
            keys_script({{c.key, ""}}, &screens);
            EXPECT_EQ(show_start_page(), c.accepted) << c.name;
            ASSERT_EQ(screens.size(), 1u) << c.name;
            const ScreenCells& page = screens[0];
            // 19 lines, the widest 67 characters: the box (5, 2)-(75, 22), white on magenta.
            EXPECT_EQ(page.text(5, 2, 1), "\xC9") << c.name;
            EXPECT_EQ(page.text(75, 22, 1), "\xBC") << c.name;
            EXPECT_EQ(page.text(7 + (67 - 29) / 2, 3, heading.size()), heading) << c.name;
            EXPECT_EQ(page.text(7, 5, 14), " This program ") << c.name;
            EXPECT_EQ(page.text(7, 20, 67),
                      " *** Please read the file README.TXT included with these files *** ")
                << c.name;
            EXPECT_EQ(page.attribute(7, 5), 0x5F) << c.name;
            EXPECT_EQ(page.text(centred(prompt), 24, prompt.size()), prompt) << c.name;
            EXPECT_EQ(page.attribute(centred(prompt), 24), 0xF0) << c.name;

            // Afterwards the page is gone and the bottom border is plain again.
            const ScreenCells after = screen_cells();
            EXPECT_EQ(after.text(0, 24, 80), plain_bottom_border()) << c.name;
            EXPECT_EQ(after.attribute(centred(prompt), 24), 0x1F) << c.name;
            EXPECT_TRUE(above_status_row_equal(after, before)) << c.name;
        });
    }
}

TEST(StartPage, WithoutPromptsStandsAboutHalfASecondAndIsAccepted) {
    program_started(NO_PROMPTS, [] {
        Looks looks;
        looks_while_shown("IMPORTANT INFORMATION", &looks);
        const uint32_t start = tick_count_get();
        EXPECT_EQ(show_start_page(), 1);
        const uint32_t ticks = tick_count_get() - start;
        // Three tick pauses of one to two ticks, then the 9-tick prompt pause.
        EXPECT_GE(ticks, 12u);
        EXPECT_LE(ticks, 15u);
        EXPECT_FALSE(looks.ticks.empty());
        EXPECT_FALSE(screen_shows("IMPORTANT INFORMATION"));
    });
}

struct MenuCase {
    const char* name;
    uint16_t (*choose)();
    std::vector<pc::KeyStroke> keys;
    uint16_t answer;
    int box_x1, box_y1, box_x2, box_y2;
};

TEST(Menus, AnswersAndTheKeyHelpWhileOpen) {
    using namespace keys;
    const pc::KeyStroke DIGIT = ascii('1'), LETTER = ascii('a');
    const std::vector<MenuCase> cases = {
        {"mode_escape", choose_mode, {ESCAPE}, 4, 22, 5, 57, 9},
        {"mode_automatic", choose_mode, {ENTER}, 1, 22, 5, 57, 9},
        {"mode_specify", choose_mode, {DOWN, ENTER}, 2, 22, 5, 57, 9},
        {"mode_exit_item", choose_mode, {DOWN, KEYPAD_DOWN, ENTER}, 4, 22, 5, 57, 9},
        {"mode_up_wraps_to_exit", choose_mode, {UP, ENTER}, 4, 22, 5, 57, 9},
        {"mode_letters_do_nothing", choose_mode, {LETTER, DIGIT, ENTER}, 1, 22, 5, 57, 9},
        {"address_escape", choose_address, {ESCAPE}, 0, 34, 8, 45, 14},
        {"address_first", choose_address, {ENTER}, 0x3F8, 34, 8, 45, 14},
        {"address_fourth", choose_address, {DOWN, DOWN, DOWN, ENTER}, 0x2E8, 34, 8, 45, 14},
        {"address_exit_item", choose_address, {END, ENTER}, 0, 34, 8, 45, 14},
        {"irq_escape", choose_irq, {ESCAPE}, 0, 35, 8, 45, 16},
        {"irq_4", choose_irq, {DOWN, DOWN, ENTER}, 4, 35, 8, 45, 16},
        {"irq_9", choose_irq, {DOWN, DOWN, DOWN, DOWN, DOWN, ENTER}, 9, 35, 8, 45, 16},
        {"irq_exit_item", choose_irq, {HOME, UP, ENTER}, 0, 35, 8, 45, 16},
    };
    for (const MenuCase& c : cases) {
        program_started({}, [&] {
            const ScreenCells before = screen_cells();
            const pc::VgaCursor cursor = pc::vga_cursor();
            std::vector<ScriptKey> script;
            for (pc::KeyStroke key : c.keys)
                script.push_back({key, ""});
            std::vector<ScreenCells> screens;
            keys_script(script, &screens);
            EXPECT_EQ(c.choose(), c.answer) << c.name;
            ASSERT_EQ(screens.size(), c.keys.size()) << c.name;
            for (const ScreenCells& screen : screens) {
                EXPECT_EQ(screen.text(centred(MENU_KEYS), 24, MENU_KEYS.size()), MENU_KEYS)
                    << c.name;
                EXPECT_EQ(screen.text(c.box_x1, c.box_y1, 1), "\xC9") << c.name;
                EXPECT_EQ(screen.text(c.box_x2, c.box_y2, 1), "\xBC") << c.name;
            }
            // The first item highlighted and marked, in the menu's colours.
            EXPECT_EQ(screens[0].character(c.box_x1 + 2, c.box_y1 + 1), 0xFB) << c.name;
            EXPECT_EQ(screens[0].attribute(c.box_x1 + 2, c.box_y1 + 1), 0xDF) << c.name;
            EXPECT_EQ(screens[0].attribute(c.box_x1 + 2, c.box_y1 + 2), 0x50) << c.name;

            // Afterwards: the menu gone, the key help gone, the cursor as it was.
            const ScreenCells after = screen_cells();
            EXPECT_EQ(after.text(0, 24, 80), plain_bottom_border()) << c.name;
            EXPECT_TRUE(above_status_row_equal(after, before)) << c.name;
            const pc::VgaCursor now = pc::vga_cursor();
            EXPECT_EQ(now.column, cursor.column) << c.name;
            EXPECT_EQ(now.row, cursor.row) << c.name;
            EXPECT_EQ(now.visible, cursor.visible) << c.name;
        });
    }
}

TEST(Menus, MainMenuHelpBoxFollowsTheHighlight) {
    program_started({}, [] {
        const ScreenCells before = screen_cells();
        std::vector<ScreenCells> screens;
        keys_script({{keys::DOWN, ""}, {keys::DOWN, ""}, {keys::UP, ""}, {keys::ESCAPE, ""}},
                    &screens);
        EXPECT_EQ(choose_mode(), 4);
        ASSERT_EQ(screens.size(), 4u);

        // Automatic detection: seven lines, the widest 59, from row 13, white on green.
        const ScreenCells& automatic = screens[0];
        EXPECT_EQ(automatic.text(9, 13, 1), "\xC9");
        EXPECT_EQ(automatic.text(71, 21, 1), "\xBC");
        EXPECT_EQ(automatic.text(11, 14, 59), AUTO_HELP.lines[0]);
        EXPECT_EQ(automatic.text(11, 20, 55), AUTO_HELP.lines[6]);
        EXPECT_EQ(automatic.attribute(11, 14), 0x2F);

        // Specify: three lines, the widest 58, white on brown.
        const ScreenCells& specify = screens[1];
        EXPECT_EQ(specify.text(9, 13, 1), "\xC9");
        EXPECT_EQ(specify.text(70, 17, 1), "\xBC");
        EXPECT_EQ(specify.text(11, 16, 35), SPECIFY_HELP.lines[2]);
        EXPECT_EQ(specify.attribute(11, 14), 0x6F);
        for (int y = 19; y < 24; ++y)
            EXPECT_EQ(specify.text(0, y, 80), before.text(0, y, 80)) << "row " << y;

        // The exit item has none: the rows below the menu as before it.
        const ScreenCells& exit_item = screens[2];
        for (int y = 11; y < 24; ++y)
            EXPECT_EQ(exit_item.text(0, y, 80), before.text(0, y, 80)) << "row " << y;

        // Back on the specify item its help box shows again. (Only the blank cells right of the
        // exit item's text keep the item colours the bar gave them.)
        for (int y = 0; y < 25; ++y)
            EXPECT_EQ(screens[3].text(0, y, 80), screens[1].text(0, y, 80)) << "row " << y;
        EXPECT_EQ(screens[3].attribute(11, 14), 0x6F);
    });
}

}  // namespace
