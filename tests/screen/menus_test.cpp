// Selection menus driven by typed keys: the box and its bar, the mark, the help boxes that come
// and go with the highlight, the keys, and what the menu returns.
#include <cstring>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "screen_fixture.h"

namespace {

using test_support::pattern_intact;
using test_support::screen_fill_pattern;
using test_support::window_stack_depth;
namespace keys = test_support::keys;

// clang-format off
// The help records of the program's main menu.
const ItemHelp AUTO_HELP = {
    -1, 13,
    {"If you are not sure of your Modem's Address and IRQ number,",
     "then select:  Automatic Detection of Modem.", " ",
     "If you have multiple Modems in your system,",
     "then select:  Specify Modem Address and IRQ.", " ",
     "Please read README.TXT if you have not already done so."},
    8};
// A record holds the column, the row, the lines and the box type that picks the colours. Three
// lines from row 13 end the box on row 17, and the longest, 58 characters, makes it 62 columns
// wide.
const ItemHelp SPECIFY_HELP = {
    -1, 13,
    {"Select this item if you know the COM Port Address and IRQ",
     "number for your Modem. If you have multiple Modems in your",
     "system this method may be required."},
    7};
// clang-format on
const MenuItem MAIN_MENU[] = {
    {"  Automatic Detection of Modem", 1, 0, 0, &AUTO_HELP},
    {"  Specify Modem Address and IRQ ", 2, 0, 0, &SPECIFY_HELP},
    {"  Exit without upgrading", 4, 0, 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};
// The second field is the value handed back, which differs from the item's position: IRQ 4 is item
// 3. Exit has the value 0, which Escape gives too, so only the menu's result tells the two apart.
const MenuItem IRQ_MENU[] = {
    {" IRQ 2 ", 2, 0, 0, nullptr}, {" IRQ 3 ", 3, 0, 0, nullptr}, {" IRQ 4 ", 4, 0, 0, nullptr},
    {" IRQ 5 ", 5, 0, 0, nullptr}, {" IRQ 7 ", 7, 0, 0, nullptr}, {" IRQ 9 ", 9, 0, 0, nullptr},
    {" Exit  ", 0, 0, 0, nullptr}, {nullptr, 0, 0, 0, nullptr},
};

// The main menu's box, help boxes and colours (colour scheme): items 0 on 5, highlight 15 on 13,
// help of the first item in the result colours (15 on 2), of the second in info7 (15 on 6).
const Box MAIN_BOX{22, 5, 57, 9};
// The second help box is four rows shorter and one column narrower than the first, so a first box
// left open would show around it.
const Box AUTO_BOX{9, 13, 71, 21};
const Box SPECIFY_BOX{9, 13, 70, 17};
// Background times 16 plus foreground: 5 * 16 + 0 = 0x50 for items and 13 * 16 + 15 = 0xDF for the
// highlight. The frame is white on the items' background.
constexpr uint8_t ITEM = 0x50, HILITE = 0xDF, FRAME = 0x5F;

// One run of a menu: the keys are typed one at a time, each when the menu waits for it, and the
// screen and the window stack are kept at every wait.
struct MenuRun {
    // The outputs start with values that no menu here returns, so an output the menu fails to
    // write shows up, also where 0 or an empty text is expected.
    int result = -1;
    int16_t number = 99;
    char text[MENU_TEXT_SIZE] = "junk";
    uint16_t value = 99;
    // Entry i of screens and of depths shows the state after i keys, just before key i + 1 is
    // typed.
    std::vector<ScreenCells> screens;
    std::vector<int> depths;
    bool ran_out = false;  // the menu still waited after the last key
};

// Runs a menu to its end with a hook that is called when the menu waits for a key. The hook
// records the screen before it types the next key, so a test can look at the steps in between as
// well as the outcome. The menu's box is still open on return if one was drawn.
MenuRun menu_run(const MenuItem* items, const std::vector<pc::KeyStroke>& typed, int16_t x = -1,
                 int16_t y = 5) {
    MenuRun run;
    size_t next = 0;
    pc::keyboard_wait_hook_set([&](pc::Time) {
        run.screens.push_back(ScreenCells::now());
        run.depths.push_back(window_stack_depth());
        if (next < typed.size()) {
            pc::keyboard_push(typed[next++]);
        } else {
            run.ran_out = true;
            // Escape ends a menu that wants more keys than the test typed; otherwise the run would
            // not finish. Tests check ran_out first, since the outcome is then that of this
            // Escape.
            pc::keyboard_push(keys::ESCAPE);
        }
    });
    const ColourScheme& s = colour_scheme;
    run.result = menu_select(x, y, s.menu_fg, s.menu_bg, s.menu_hilite_fg, s.menu_hilite_bg, 2, 1,
                             0, items, &run.number, run.text, &run.value, 1, 1);
    // The hook refers to local variables of this function, so it has to be removed before they go
    // out of scope.
    pc::keyboard_wait_hook_set({});
    return run;
}

// Asserts which main-menu item a screen shows highlighted (1 to 3, 0 none) and its help box.
void expect_main_menu(const ScreenCells& s, int highlighted, const std::string& what) {
    for (int item = 1; item <= 3; ++item) {
        const int row = MAIN_BOX.y1 + item;
        const bool on = item == highlighted;
        EXPECT_EQ(s.ch(24, row), on ? MENU_MARK : ' ') << what << ": mark of item " << item;
        // The bar covers the longest item's width; off the bar, the item's text is in the item
        // colours and the blanks after it show the same background.
        const int length = static_cast<int>(strlen(MAIN_MENU[item - 1].text));
        // 32 is the length of the longest item, the second, and column 24 is the box's left edge
        // plus two. The bar therefore ends on column 55, and column 56 keeps the frame's
        // attribute.
        for (int x = 24; x < 24 + 32; ++x) {
            const uint8_t a = s.attr(x, row);
            if (on) {
                EXPECT_EQ(a, HILITE) << what << ": item " << item << " at " << x;
            } else if (x < 24 + length) {
                EXPECT_EQ(a, ITEM) << what << ": item " << item << " at " << x;
            } else {
                EXPECT_EQ(a & 0xF0, ITEM & 0xF0) << what << ": item " << item << " at " << x;
            }
        }
        EXPECT_EQ(s.attr(23, row), FRAME) << what << ": the blank column inside the frame";
        EXPECT_EQ(s.attr(56, row), FRAME) << what << ": the bar is as wide as the longest item";
    }
    if (highlighted == 1) {
        expect_frame(s, AUTO_BOX, 2, 0x2F, what + ": first help");
        EXPECT_EQ(s.ch(11, 14), 'I') << what;
        EXPECT_EQ(s.attr(11, 14), 0x2F) << what;
    } else if (highlighted == 2) {
        expect_frame(s, SPECIFY_BOX, 2, 0x6F, what + ": second help");
        EXPECT_EQ(s.ch(11, 14), 'S') << what;
        EXPECT_EQ(s.attr(11, 16), 0x6F) << what;
        // These rows lie below the second help box but were reached by the first, which ends on
        // row 21, and its surroundings. The pattern's characters here show that the first box was
        // closed before the second was opened.
        for (int y = 19; y <= 22; ++y) {
            for (int x = 9; x <= 72; ++x) {
                EXPECT_EQ(s.ch(x, y), test_support::pattern_char(x, y)) << what << " " << x;
            }
        }
    } else {
        // The third item has no help and 0 stands for no highlight, so the whole area of the help
        // boxes must show the pattern again, attributes included.
        for (int y = 13; y <= 22; ++y) {
            for (int x = 9; x <= 72; ++x) {
                EXPECT_EQ(s.ch(x, y), test_support::pattern_char(x, y)) << what << " " << x;
                EXPECT_EQ(s.attr(x, y), test_support::pattern_attr(x, y)) << what << " " << x;
            }
        }
    }
}

// Paints the pattern before each test, so that the cells a menu or help box covered can be checked
// once it is closed.
class Menus : public ToolkitTest {
  protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        screen_fill_pattern();
    }
};

// Follows the highlight through both wraps. The menu's box is one window and an open help box a
// second, so the depth is 2 on items 1 and 2 and drops to 1 on item 3. If a help box were not
// closed on a move, the depth would grow.
TEST_F(Menus, MainMenuBoxBarAndHelpBoxesFollowTheArrows) {
    MenuRun run =
        menu_run(MAIN_MENU, {keys::DOWN, keys::DOWN, keys::DOWN, keys::UP, keys::UP, keys::ENTER});
    ASSERT_FALSE(run.ran_out);
    ASSERT_EQ(run.screens.size(), 6u);
    expect_frame(run.screens[0], MAIN_BOX, 2, FRAME, "menu box");
    for (int i = 0; i < 3; ++i) {
        const std::string text = MAIN_MENU[i].text;
        // Starts at the second character, because the first column of the highlighted item holds
        // the mark instead of the item's blank.
        for (size_t k = 1; k < text.size(); ++k) {
            EXPECT_EQ(run.screens[0].ch(24 + k, 6 + i), static_cast<uint8_t>(text[k])) << i;
        }
    }
    expect_shadow_right(MAIN_BOX, "menu box");
    const int expected[] = {1, 2, 3, 1, 3, 2};  // down, down, down wraps, up wraps, up
    const int depth[] = {2, 2, 1, 2, 1, 2};
    for (size_t i = 0; i < 6; ++i) {
        expect_main_menu(run.screens[i], expected[i], "wait " + std::to_string(i));
        EXPECT_EQ(run.depths[i], depth[i]) << "wait " << i;
    }
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.number, 2);
    EXPECT_STREQ(run.text, "  Specify Modem Address and IRQ ");
    EXPECT_EQ(run.value, 2);
    // Chosen: the help box is gone, the highlight stays, the box waits for the caller's close.
    ScreenCells after = ScreenCells::now();
    EXPECT_EQ(window_stack_depth(), 1);
    EXPECT_EQ(after.ch(24, 7), MENU_MARK);
    EXPECT_EQ(after.attr(40, 7), HILITE);
    EXPECT_TRUE(pattern_intact(40, 16));
    // The highlight's colours stay current after a choice, so a caller that goes on drawing has to
    // set its own.
    EXPECT_EQ(current_colours.foreground, 15);
    EXPECT_EQ(current_colours.background, 13);
    ASSERT_EQ(window_close(), 1);
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x)
            ASSERT_TRUE(pattern_intact(x, y)) << x << "," << y;
    }
}

// Home on the first item and End on the last must not redraw or reopen anything: the screen stays
// equal cell for cell and the help box keeps its entry on the stack.
TEST_F(Menus, HomeAndEndAtTheirEndsChangeNothing) {
    MenuRun run =
        menu_run(MAIN_MENU, {keys::HOME, keys::END, keys::END, keys::KEYPAD_HOME, keys::ENTER});
    ASSERT_FALSE(run.ran_out);
    EXPECT_TRUE(run.screens[1] == run.screens[0]) << "Home on the first item";
    EXPECT_EQ(run.depths[1], 2) << "its help box stays open";
    expect_main_menu(run.screens[2], 3, "End");
    EXPECT_TRUE(run.screens[3] == run.screens[2]) << "End on the last item";
    expect_main_menu(run.screens[4], 1, "Home");
    EXPECT_EQ(run.depths[4], 2);
    EXPECT_EQ(run.number, 1);
    EXPECT_EQ(run.value, 1);
}

// Abandoning takes away the highlight and the help box but leaves the menu's box open, so the
// caller has a window to close although the result is 0.
TEST_F(Menus, EscapeAbandonsWithEmptyOutputs) {
    MenuRun run = menu_run(MAIN_MENU, {keys::DOWN, keys::ESCAPE});
    ASSERT_FALSE(run.ran_out);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.number, 0);
    EXPECT_STREQ(run.text, "");
    EXPECT_EQ(run.value, 0);
    expect_main_menu(ScreenCells::now(), 0, "after Escape");
    expect_frame(MAIN_BOX, 2, FRAME, "the box stays");
    EXPECT_EQ(window_stack_depth(), 1);
}

// Both down arrows move the bar: two steps from IRQ 2 reach IRQ 4, which is number 3 but value 4.
// The box starts at (80 - 7 - 3) / 2 = 35, so the bar covers columns 37 to 43.
TEST_F(Menus, EnterOnTheThirdItemOfTheIrqMenu) {
    MenuRun run = menu_run(IRQ_MENU, {keys::DOWN, keys::KEYPAD_DOWN, keys::ENTER}, -1, 8);
    ASSERT_FALSE(run.ran_out);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.number, 3);
    EXPECT_STREQ(run.text, " IRQ 4 ");
    EXPECT_EQ(run.value, 4);
    // W = 7: the box (35, 8)-(45, 16), the third item on row 11.
    expect_frame(Box{35, 8, 45, 16}, 2, FRAME, "IRQ menu");
    EXPECT_EQ(ch(37, 11), MENU_MARK);
    EXPECT_EQ(attr(43, 11), HILITE);
    EXPECT_EQ(attr(44, 11), FRAME);
    EXPECT_EQ(ch(37, 9), ' ');
    EXPECT_EQ(attr(37, 9), ITEM);
}

// These items have 0 for both hotkeys, meaning none. F1 arrives with character code 0 and must not
// be taken for a match with that 0.
TEST_F(Menus, CharactersWithoutHotkeysAndOtherExtendedKeysDoNothing) {
    MenuRun run = menu_run(MAIN_MENU, {keys::ascii('a'), keys::ascii('1'), keys::SPACE, keys::F1,
                                       keys::PAGE_DOWN, keys::LEFT, keys::ENTER});
    ASSERT_FALSE(run.ran_out);
    for (size_t i = 1; i < run.screens.size(); ++i) {
        EXPECT_TRUE(run.screens[i] == run.screens[0]) << "after key " << i;
    }
    EXPECT_EQ(run.number, 1);
}

// A hotkey chooses at once, without Enter, and either of an item's two characters will do. The x
// typed first matches nothing and must leave the menu waiting. The first item's help box is open
// at the start and has to be closed by the choice.
TEST_F(Menus, HotkeysChooseTheirItem) {
    const ItemHelp help = {0, 0, {"help"}, 1};
    const MenuItem items[] = {
        {" Yes ", 10, 'y', 'Y', &help},
        {" No  ", 20, 'n', 'N', nullptr},
        {" Later ", 30, 'l', 0, &help},
        {nullptr, 0, 0, 0, nullptr},
    };
    struct Case {
        pc::KeyStroke key;
        int16_t number;
        uint16_t value;
        const char* text;
    };
    const Case cases[] = {{keys::ascii('N'), 2, 20, " No  "},
                          {keys::ascii('l'), 3, 30, " Later "},
                          {keys::ascii('Y'), 1, 10, " Yes "}};
    for (const Case& c : cases) {
        test_support::toolkit_start();
        MenuRun run = menu_run(items, {keys::ascii('x'), c.key});
        ASSERT_FALSE(run.ran_out);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.number, c.number);
        EXPECT_EQ(run.value, c.value);
        EXPECT_STREQ(run.text, c.text);
        EXPECT_EQ(window_stack_depth(), 1) << c.text << ": the help box closed again";
        // W = 7: the box (35, 5)-(45, 9); the chosen item is highlighted, the others not.
        for (int item = 1; item <= 3; ++item) {
            EXPECT_EQ(attr(37, 5 + item), item == c.number ? HILITE : ITEM) << c.text << item;
        }
        test_support::toolkit_stop();
    }
}

// The empty text hides the entry after it, whose six characters would have made the box one column
// wider: five characters give 10 + 5 + 3 = 18.
TEST_F(Menus, TheTableEndsAtAnEmptyTextOrAfterEightItems) {
    const MenuItem short_table[] = {
        {" one ", 1, 0, 0, nullptr},
        {" two ", 2, 0, 0, nullptr},
        {"", 3, 0, 0, nullptr},
        {" four ", 4, 0, 0, nullptr},
    };
    MenuRun run = menu_run(short_table, {keys::UP, keys::ENTER}, 10, 3);
    EXPECT_EQ(run.number, 2) << "Up from the first goes to the last of two";
    expect_frame(Box{10, 3, 18, 6}, 2, FRAME, "two items");

    test_support::toolkit_start();
    std::vector<MenuItem> long_table;
    const char* names[] = {" a ", " b ", " c ", " d ", " e ", " f ", " g ", " h ", " i ", " j "};
    for (int i = 0; i < 10; ++i)
        long_table.push_back({names[i], static_cast<uint16_t>(i), 0, 0, nullptr});
    // The ten entries have no terminator, so the limit of eight is what keeps the menu from
    // reading past the end of the table.
    run = menu_run(long_table.data(), {keys::END, keys::ENTER});
    EXPECT_EQ(run.number, 8);
    EXPECT_STREQ(run.text, " h ");
    expect_frame(Box{37, 5, 43, 14}, 2, FRAME, "eight items");
}

TEST_F(Menus, AnEmptyTableDrawsNothing) {
    cursor_place(3, 4);
    cursor_show(1);
    const MenuItem none[] = {{nullptr, 0, 0, 0, nullptr}};
    MenuRun run = menu_run(none, {});
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.number, 0);
    EXPECT_STREQ(run.text, "");
    EXPECT_EQ(run.value, 0);
    EXPECT_TRUE(run.screens.empty()) << "no key was waited for";
    // Escape also gives 0 but leaves a box open; here nothing was pushed, so there is none for the
    // caller to close.
    EXPECT_EQ(window_stack_depth(), 0);
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x)
            ASSERT_TRUE(pattern_intact(x, y));
    }
    // As with a refused box, the cursor that was visible before the call stays hidden.
    EXPECT_FALSE(pc::vga_cursor().visible);
}

// After a choice the cursor is back where the caller had it, and visible, although the menu's box
// is still open.
TEST_F(Menus, TheCursorIsGivenBack) {
    cursor_place(3, 4);
    cursor_show(1);
    MenuRun run = menu_run(MAIN_MENU, {keys::DOWN, keys::ENTER});
    EXPECT_EQ(pc::vga_cursor().column, 3);
    EXPECT_EQ(pc::vga_cursor().row, 4);
    EXPECT_TRUE(pc::vga_cursor().visible);
}

}  // namespace
