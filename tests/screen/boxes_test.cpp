// Boxes of lines, pages, notes, message and information boxes, the progress box and the status
// line on the 80 x 25 screen: corners, text positions, colours, refusals and the cursor.
#include <cstring>
#include <string>
#include <vector>

#include "screen_fixture.h"

namespace {

using test_support::pattern_intact;
using test_support::screen_fill_pattern;
using test_support::window_stack_depth;

// Draws boxes and status lines through the toolkit, then reads the screen back and compares
// characters and attributes with positions worked out by hand. The fixture fills the screen with a
// known pattern, so a refused call can be shown to have drawn nothing and a closed window to have
// put back what it covered. Tests that draw one box per case restart the toolkit each time,
// because those boxes are left open. An attribute holds the background in its high four bits and
// the foreground in the low four, so 15 on 5 reads 0x5F.
class Boxes : public ToolkitTest {
  protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        screen_fill_pattern();
    }
};

// Stops at the first cell that differs from the pattern, so it tells that something changed but
// not where. A test that has opened a box must close it before asking.
bool screen_untouched() {
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x) {
            if (!pattern_intact(x, y)) return false;
        }
    }
    return true;
}

// Asserts a text and its attribute at (x, y).
void expect_text(int x, int y, const std::string& s, uint8_t attribute, const std::string& what) {
    for (size_t i = 0; i < s.size(); ++i) {
        // The cast matters for codes above 0x7F, such as the border character 0xCD: a signed char
        // would make them negative and unequal to the byte on the screen.
        EXPECT_EQ(test_support::screen_char(x + i, y), static_cast<uint8_t>(s[i]))
            << what << " at " << x + i << "," << y;
        EXPECT_EQ(test_support::screen_attr(x + i, y), attribute)
            << what << " at " << x + i << "," << y;
    }
}

TEST_F(Boxes, NoteGeometry) {
    struct Case {
        int16_t x, y;
        const char* text;
        Box box;
    };
    // A note takes three rows and four columns more than its text, and -1 centres that size. The
    // first text has 31 characters: 31 + 4 = 35 columns, x = (80 - 35) / 2 = 22, x2 = 22 + 34 =
    // 56, y = (25 - 3) / 2 = 11. The last case ends on column 79, the furthest a box may reach.
    const Case cases[] = {
        {-1, -1, " Checking Modem Please Wait... ", {22, 11, 56, 13}},
        {-1, 3, "  Please Select Modem Address ", {23, 3, 56, 5}},
        {5, -1, "ab", {5, 11, 10, 13}},
        {45, 2, " Checking Modem Please Wait... ", {45, 2, 79, 4}},
    };
    for (const Case& c : cases) {
        test_support::toolkit_start();
        screen_fill_pattern();
        EXPECT_EQ(box_note(c.x, c.y, 15, 5, 1, 0, 0, c.text), 1) << c.text;
        expect_frame(c.box, 1, 0x5F, c.text);
        expect_text(c.box.x1 + 2, c.box.y1 + 1, c.text, 0x5F, c.text);
        EXPECT_EQ(ch(c.box.x1 + 1, c.box.y1 + 1), ' ') << "one blank column";
        EXPECT_EQ(ch(c.box.x2 - 1, c.box.y1 + 1), ' ') << "one blank column";
        test_support::toolkit_stop();
    }
}

// The sixth argument asks for the shadow, which the geometry cases leave off. An open note holds
// one entry on the window stack and leaves its colours current. Closing it must also restore the
// cells under the shadow, which lie outside the box.
TEST_F(Boxes, NoteWithItsShadowAndItsWindow) {
    ASSERT_EQ(box_note(-1, -1, 15, 5, 1, 1, 0, " Checking Modem Please Wait... "), 1);
    expect_shadow_right(Box{22, 11, 56, 13}, "note");
    EXPECT_EQ(window_stack_depth(), 1);
    EXPECT_EQ(current_colours.foreground, 15);
    EXPECT_EQ(current_colours.background, 5);
    window_close();
    EXPECT_TRUE(screen_untouched());
}

// A refusal must come before anything is drawn or pushed, because a caller that gets 0 has no
// window to close. The 31-character note at x 46 would end on 46 + 34 = 80, one past the last
// column.
TEST_F(Boxes, RefusedBoxesDrawNothingAndTakeNoEntry) {
    const char* lines[] = {"abc"};
    const char* empty[] = {"", ".r"};
    const std::string wide(77, 'w');
    const char* too_wide[] = {wide.c_str()};
    EXPECT_EQ(box_note(46, 2, 15, 5, 1, 1, 0, " Checking Modem Please Wait... "), 0);
    EXPECT_EQ(box_note(-1, -1, 15, 5, 1, 1, 0, ""), 0);
    EXPECT_EQ(box_note(-1, -1, 15, 5, 1, 1, 0, nullptr), 0);
    EXPECT_EQ(text_box(-1, -1, 15, 4, 2, 1, 0, lines, 0), 0);
    EXPECT_EQ(text_box(-1, -1, 15, 4, 2, 1, 0, empty, 2), 0) << "content width 0";
    EXPECT_EQ(text_box(-1, -1, 15, 4, 2, 1, 0, too_wide, 1), 0) << "wider than the screen";
    EXPECT_EQ(text_box(74, 2, 15, 4, 2, 1, 0, lines, 1), 0) << "past the right edge";
    EXPECT_EQ(box_message(-1, -1, nullptr), 0);
    const char* none[INFO_BOX_LINES] = {};
    EXPECT_EQ(info_box(0, 0, none, 1), 0);
    ProgressLayout layout{};
    EXPECT_EQ(box_progress(-1, -1, 15, 3, 2, 1, 0, "", nullptr, 0, &layout), 0);
    EXPECT_EQ(box_progress(70, 2, 15, 3, 2, 1, 0, "a long title", nullptr, 5, &layout), 0);
    EXPECT_TRUE(screen_untouched());
    EXPECT_EQ(window_stack_depth(), 0);
    // Three characters need 3 + 4 = 7 columns, so this box ends on 79 where the one at 74 would
    // end on 80. The call comes last because it does draw and would upset the two checks before
    // it.
    EXPECT_EQ(text_box(73, 2, 15, 4, 2, 0, 0, lines, 1), 1) << "just fits";
}

// The directive is taken off before a line is measured and placed. In a width of 10, AB starts (10
// - 2) / 2 = 4 columns in and XYZ starts 10 - 3 = 7 columns in. A full stop followed by another
// letter, here x, or standing alone is ordinary text.
TEST_F(Boxes, LineDirectivesAlignWithinTheBox) {
    // W is 10: the widest line measured without its directive.
    const char* lines[] = {".cAB", "ABCDEFGHIJ", ".rXYZ",   ".lLEFT", ".CUP",
                           ".R",   "",           ".xWHOLE", "."};
    ASSERT_EQ(text_box(-1, -1, 15, 4, 2, 0, 0, lines, 9), 1);
    const Box box{33, 7, 46, 17};  // x = (80 - 10 - 3) / 2, y = (25 - 9 - 1) / 2
    expect_frame(box, 2, 0x4F, "box");
    // The text area begins past the frame and one blank column.
    const int left = box.x1 + 2;
    expect_text(left + 4, 8, "AB", 0x4F, "centred");
    expect_text(left, 9, "ABCDEFGHIJ", 0x4F, "whole");
    expect_text(left + 7, 10, "XYZ", 0x4F, "right");
    expect_text(left, 11, "LEFT", 0x4F, "left");
    expect_text(left + 4, 12, "UP", 0x4F, "upper-case centre");
    expect_text(left, 13, "          ", 0x4F, "a directive alone shows nothing");
    expect_text(left, 14, "          ", 0x4F, "an empty line");
    expect_text(left, 15, ".xWHOLE", 0x4F, "no directive");
    expect_text(left, 16, ".", 0x4F, "a full stop alone");
}

TEST_F(Boxes, TextBoxOfTwoLines) {
    const char* lines[] = {".cAB", "ABCD"};
    ASSERT_EQ(text_box(-1, -1, 14, 1, 2, 1, 0, lines, 2), 1);
    // The frame is white whatever the text colour, 0x1F against 0x1E. Foreground 14 is what makes
    // the difference visible; with 15 the two attributes coincide.
    expect_frame(Box{36, 11, 43, 14}, 2, 0x1F, "box");
    expect_text(39, 12, "AB", 0x1E, "first line");
    expect_text(38, 13, "ABCD", 0x1E, "second line");
    expect_shadow_right(Box{36, 11, 43, 14}, "box");
    EXPECT_EQ(current_colours.foreground, 14);
    EXPECT_EQ(current_colours.background, 1);
}

// A box that is drawn puts back the cursor's place and visibility. A refused one has already
// hidden the cursor when it gives up, so a caller that needs it after a 0 has to call cursor_show
// again.
TEST_F(Boxes, BoxesGiveTheCursorBack) {
    const char* lines[] = {"abc"};
    cursor_place(5, 7);
    cursor_show(1);
    ASSERT_EQ(text_box(-1, -1, 15, 4, 2, 1, 0, lines, 1), 1);
    EXPECT_EQ(pc::vga_cursor().column, 5);
    EXPECT_EQ(pc::vga_cursor().row, 7);
    EXPECT_TRUE(pc::vga_cursor().visible);
    EXPECT_EQ(cursor_visible, 1);
    ASSERT_EQ(box_note(-1, -1, 15, 4, 1, 1, 0, "note"), 1);
    EXPECT_TRUE(pc::vga_cursor().visible);
    EXPECT_EQ(pc::vga_cursor().column, 5);

    EXPECT_EQ(box_note(-1, -1, 15, 4, 1, 1, 0, ""), 0);
    EXPECT_FALSE(pc::vga_cursor().visible) << "a refused box leaves the cursor hidden";
    EXPECT_EQ(cursor_visible, 0);
}

TEST_F(Boxes, MessageBoxes) {
    ASSERT_EQ(box_message(-1, -1, "ABCDEFGHIJ", "KLMNO"), 1);
    // M = 10: x = (80 - 14) / 2, y = (25 - 2 - 2) / 2.
    expect_frame(Box{33, 10, 46, 13}, 2, 0x4F, "message");
    expect_text(35, 11, "ABCDEFGHIJ", 0x4F, "line 1");
    expect_text(35, 12, "KLMNO", 0x4F, "line 2");
    expect_shadow_right(Box{33, 10, 46, 13}, "message");
    window_close();
    ASSERT_EQ(box_message_coloured(-1, 10, 0, 14, " Could NOT Open Bootstrap File: A.S37 ", nullptr,
                                   nullptr, nullptr),
              1);
    // The text has 38 characters, so the box is 42 columns wide and starts at (80 - 42) / 2 = 19.
    // The null arguments add no rows. Colours 0 on 14 give text 0xE0, and the white frame on the
    // same background gives 0xEF.
    expect_frame(Box{19, 10, 60, 12}, 2, 0xEF, "coloured");
    expect_text(21, 11, " Could NOT Open Bootstrap File: A.S37 ", 0xE0, "coloured");
    window_close();
    // A directive counts in M here and not in text_box, so such a box sits a column left.
    ASSERT_EQ(box_message(-1, -1, ".cABCD"), 1);
    // The line counts as 6 for the position, x = (80 - 6 - 4) / 2 = 35, but is drawn 4 wide, so
    // the box ends on 35 + 4 + 3 = 42. Centred by text_box it would start at (80 - 4 - 3) / 2 =
    // 36.
    expect_frame(Box{35, 11, 42, 13}, 2, 0x4F, "directive");
    EXPECT_EQ(box_message(-1, -1, std::string(77, 'w').c_str()), 1)
        << "a line is given, even though the box does not fit";
}

TEST_F(Boxes, InformationBoxColours) {
    struct Case {
        int16_t type;
        uint8_t text_attribute;
    };
    // Colour scheme: message 15/4, info2 15/6, notice 15/5, info4 15/5, warning 15/4, info7 15/6,
    // result 15/2; any other type the current colours (here 14 on 1) swapped.
    const Case cases[] = {{1, 0x4F}, {2, 0x6F}, {3, 0x5F}, {4, 0x5F}, {6, 0x4F},
                          {7, 0x6F}, {8, 0x2F}, {5, 0xE1}, {0, 0xE1}, {9, 0xE1}};
    const char* lines[INFO_BOX_LINES] = {"first line", "second"};
    for (const Case& c : cases) {
        test_support::toolkit_start();
        // Types without colours of their own swap this pair, so 14 on 1 becomes 1 on 14, 0xE1,
        // with a frame of 0xEF. Unlike text_box, info_box must leave the caller's colours current.
        current_colours = {14, 1};
        ASSERT_EQ(info_box(-1, -1, lines, c.type), 1);
        expect_text(35, 12, "first line", c.text_attribute, "type " + std::to_string(c.type));
        EXPECT_EQ(attr(33, 11), (c.text_attribute & 0xF0) | 0x0F) << "frame, type " << c.type;
        EXPECT_EQ(current_colours.foreground, 14) << "kept";
        EXPECT_EQ(current_colours.background, 1) << "kept";
        test_support::toolkit_stop();
    }
}

TEST_F(Boxes, InformationBoxPlacement) {
    const char* seven[INFO_BOX_LINES] = {
        "If you are not sure of your Modem's Address and IRQ number,",
        "then select:  Automatic Detection of Modem.",
        " ",
        "If you have multiple Modems in your system,",
        "then select:  Specify Modem Address and IRQ.",
        " ",
        "Please read README.TXT if you have not already done so."};
    ASSERT_EQ(info_box(-1, 13, seven, 8), 1);
    // The longest line has 59 characters: x = (80 - 59 - 3) / 2 = 9. The formula for 0, further
    // down, would give (80 - 63) / 2 = 8, so -1 and 0 are not interchangeable.
    expect_frame(Box{9, 13, 71, 21}, 2, 0x2F, "x -1 lets the box centre");
    expect_text(11, 14, seven[0], 0x2F, "first line");
    window_close();
    const char* two[INFO_BOX_LINES] = {"ABCDEF", "GH"};
    ASSERT_EQ(info_box(0, 0, two, 1), 1);
    // M = 6 + 4: x = (80 - 10) / 2; y = (25 - 2 - 2) / 2 + 1.
    expect_frame(Box{35, 11, 44, 14}, 2, 0x4F, "0 centres");
    window_close();
    ASSERT_EQ(info_box(3, 4, two, 1), 1);
    expect_frame(Box{3, 4, 12, 7}, 2, 0x4F, "placed");
}

// The width is that of the longest line after its values are filled in and without its directive.
// The second line comes to 54 characters, so x = (80 - 54 - 3) / 2 = 11, and the 17-character
// heading starts (54 - 17) / 2 = 18 columns into the text area.
TEST_F(Boxes, PagesFormatTheirLines) {
    const PageLine page[] = {
        {".c**** CAUTION ****", {}},
        {".c Ready to Upload Firmware File %s to Modem. ", {"V34210DS.S37"}},
        {" ", {}},
        {".l Record %04d of %d at %lu BPS", {7, 1234, 57600UL}},
        {".r Code %04X, %02d%% ", {0xBEEF, 5}},
    };
    ASSERT_EQ(text_page(-1, 9, 15, 4, 2, 1, 0, page, 5), 1);
    const std::string second = " Ready to Upload Firmware File V34210DS.S37 to Modem. ";
    const std::string fourth = " Record 0007 of 1234 at 57600 BPS";
    const std::string fifth = " Code BEEF, 05% ";
    const int width = static_cast<int>(second.size());  // the widest line
    const int x = (80 - width - 3) / 2;
    expect_frame(Box{x, 9, x + width + 3, 15}, 2, 0x4F, "page");
    expect_text(x + 2 + (width - 17) / 2, 10, "**** CAUTION ****", 0x4F, "centred");
    expect_text(x + 2, 11, second, 0x4F, "formatted");
    expect_text(x + 2, 13, fourth, 0x4F, "conversions");
    expect_text(x + 2 + width - static_cast<int>(fifth.size()), 14, fifth, 0x4F, "right");
}

TEST_F(Boxes, PageLineFormattingIsBoundedByItsBuffer) {
    std::string long_name(400, 'n');
    char buffer[LINE_BUFFER_SIZE];
    // With the buffer full of x, a terminator at 255 can only come from the call. The result
    // counts the characters stored, at most the buffer size less one.
    std::memset(buffer, 'x', sizeof buffer);
    PageLine line{"%s%s", {long_name.c_str(), "tail"}};
    EXPECT_EQ(page_line_format(line, buffer, sizeof buffer), 255u);
    EXPECT_EQ(buffer[255], '\0');
    EXPECT_EQ(std::string(buffer), std::string(255, 'n'));

    char small[8];
    PageLine wide{"%300d|", {42}};
    // The padding alone is longer than the buffer, so seven blanks are kept and the number and the
    // bar are cut off.
    EXPECT_EQ(page_line_format(wide, small, sizeof small), 7u);
    EXPECT_EQ(std::string(small), "       ");

    struct Case {
        PageLine line;
        const char* expected;
    };
    // A conversion without a value and a null string produce nothing, while the text around them
    // stays. A lone % at the end is dropped. %n stores nothing yet uses up a value, which is why
    // the %d after it prints 2 and not 1.
    const Case cases[] = {
        {{"%d %d %d %d %d", {1, 2, 3, 4}}, "1 2 3 4 "},  // four values at most
        {{"%s|%s", {nullptr, "b"}}, "|b"},
        {{"100%% %", {}}, "100% "},
        {{"%-5s|%5s|", {"ab", "cd"}}, "ab   |   cd|"},
        {{"%d", {-12}}, "-12"},
        {{"%04X", {0xFFFF}}, "FFFF"},
        {{"%n%d", {1, 2}}, "2"},
        {{nullptr, {}}, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        page_line_format(c.line, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << (c.line.format ? c.line.format : "(null)");
    }
    const PageLine too_long[] = {{"%s", {long_name.c_str()}}};
    // Even cut to 255 characters the line is wider than the screen, so the page is refused.
    EXPECT_EQ(text_page(-1, -1, 15, 4, 2, 1, 0, too_long, 1), 0);
    EXPECT_TRUE(screen_untouched());
}

// The inside is two columns wider than the longest of title, second line and bar, to make room for
// the bar's own frame. Title 11 and bar 8 give 13: x = (80 - 13 - 3) / 2 = 32 and x2 = 32 + 13 + 3
// = 48. The bar's frame takes 10 of the 13 columns and the odd spare one goes to its left, so it
// starts at 34 + 2 = 36.
TEST_F(Boxes, ProgressBoxGeometry) {
    struct Case {
        const char* name;
        int title_length, second_length;  // -1: no second line
        int16_t requested;
        Box box;
        // Without a second line the box is one row shorter, and the second position is reported as
        // that of the title.
        int title_x, title_y, second_x, second_y;
        Box bar_frame;
        int bar_x, bar_y, width;
    };
    // clang-format off
    const Case cases[] = {
        {"bar widest", 20, 25, 50, {12, 9, 67, 15}, 14, 10, 14, 14, {14, 11, 65, 13}, 15, 12, 50},
        {"no second line", 20, -1, 50, {12, 9, 67, 14}, 14, 10, 14, 10, {14, 11, 65, 13}, 15, 12, 50},
        {"bar at most 64", 20, 25, 100, {5, 9, 74, 15}, 7, 10, 7, 14, {7, 11, 72, 13}, 8, 12, 64},
        {"bar centred", 40, 20, 10, {17, 9, 62, 15}, 19, 10, 19, 14, {34, 11, 45, 13}, 35, 12, 10},
        {"odd spare", 11, -1, 8, {32, 9, 48, 14}, 34, 10, 34, 10, {36, 11, 45, 13}, 37, 12, 8},
    };
    // clang-format on
    for (const Case& c : cases) {
        test_support::toolkit_start();
        screen_fill_pattern();
        const std::string title(c.title_length, 'T');
        // A length of -1 must not reach the string constructor, where it would become a huge
        // unsigned size.
        const std::string second(c.second_length < 0 ? 0 : c.second_length, 'S');
        ProgressLayout layout{};
        ASSERT_EQ(
            box_progress(-1, -1, 15, 3, 2, 1, 0, title.c_str(),
                         c.second_length < 0 ? nullptr : second.c_str(), c.requested, &layout),
            1)
            << c.name;
        expect_frame(c.box, 2, 0x3F, c.name);
        expect_frame(c.bar_frame, 1, 0x3F, std::string(c.name) + " bar frame");
        expect_text(c.title_x, c.title_y, title, 0x3F, c.name);
        if (c.second_length >= 0) expect_text(c.second_x, c.second_y, second, 0x3F, c.name);
        EXPECT_EQ(layout.title_column, c.title_x) << c.name;
        EXPECT_EQ(layout.title_row, c.title_y) << c.name;
        EXPECT_EQ(layout.second_column, c.second_x) << c.name;
        EXPECT_EQ(layout.second_row, c.second_y) << c.name;
        EXPECT_EQ(layout.bar_column, c.bar_x) << c.name;
        EXPECT_EQ(layout.bar_row, c.bar_y) << c.name;
        EXPECT_EQ(layout.bar_width, c.width) << c.name;
        expect_text(c.bar_x, c.bar_y, std::string(c.width, ' '), 0x3F, c.name);
        expect_shadow_right(c.box, c.name);
        test_support::toolkit_stop();
    }
}

// The program's screen: the double border in the screen colours, as at start-up.
void program_screen() {
    current_colours = {colour_scheme.screen_fg, colour_scheme.screen_bg};
    area_clear(0, 0, 79, 24);
    frame_draw(0, 0, 79, 24, 2);
    // Leaves the status pair current, so that a test can tell whether status_line gives the
    // caller's colours back after redrawing the border in the screen colours.
    current_colours = {colour_scheme.status_fg, colour_scheme.status_bg};
}

TEST_F(Boxes, StatusLines) {
    program_screen();
    // The arguments are the row, the alignment (2 centres, 1 is right), whether to redraw the
    // border first, and a printf-style text. The title has 37 characters and starts at (80 - 37) /
    // 2 = 21.
    status_line(0, 2, 0, " Modem Flash Firmware Update Program ");
    expect_text(21, 0, " Modem Flash Firmware Update Program ", 0xF0, "title");
    status_line(24, 2, 0, " Version %d.%02d  %s ", 1, 0, "4/26/95");
    expect_text(28, 24, " Version 1.00  4/26/95 ", 0xF0, "version");

    // The earlier text covers columns 28 to 50 and this one 33 to 45, so without the redraw both
    // ends of the old text would remain. The redraw spans columns 1 to 78 and spares the corners.
    status_line(24, 2, 1, " Please Wait ");
    expect_text(1, 24, std::string(32, '\xCD'), 0x1F, "border before");
    expect_text(33, 24, " Please Wait ", 0xF0, "prompt");
    expect_text(46, 24, std::string(33, '\xCD'), 0x1F, "border after");
    EXPECT_EQ(ch(0, 24), 0xC8);
    EXPECT_EQ(ch(79, 24), 0xBC);
    EXPECT_EQ(current_colours.foreground, 0) << "the caller's colours";

    status_line(24, 0, 1, "");
    expect_text(1, 24, std::string(78, '\xCD'), 0x1F, "cleared");
    EXPECT_EQ(ch(0, 24), 0xC8);
    EXPECT_EQ(ch(79, 24), 0xBC);

    status_line(0, 1, 0, "right");
    expect_text(75, 0, "right", 0xF0, "right aligned");
    status_line(3, 7, 0, "left");
    expect_text(0, 3, "left", 0xF0, "any other alignment is left");
}

TEST_F(Boxes, LongStatusTextsAreCut) {
    program_screen();
    const std::string text79(79, 'L');
    // Texts are cut to 78 characters, the space between the corners. Centred, the cut text starts
    // at (80 - 78) / 2 = 1 and leaves both corners alone.
    status_line(24, 2, 1, "%s", text79.c_str());
    expect_text(1, 24, std::string(78, 'L'), 0xF0, "first 78");
    EXPECT_EQ(ch(79, 24), 0xBC);
    EXPECT_EQ(ch(0, 24), 0xC8);
    const std::string huge(1000, 'H');
    // Left aligned, the 78 characters cover columns 0 to 77, corner included. Without the redraw,
    // column 78 keeps the L of the call before.
    status_line(24, 0, 0, "%s%s", huge.c_str(), huge.c_str());
    expect_text(0, 24, std::string(78, 'H'), 0xF0, "bounded");
    EXPECT_EQ(ch(78, 24), 'L');
}

// Raw lengths are compared, so .cABCDE counts 7 and not 5. A null entry is skipped and does not
// end the count: the 16 characters after it are still found.
TEST_F(Boxes, LinesMaxLengthCountsDirectives) {
    const char* lines[] = {".cABCDE", "ABC", nullptr, "much longer line"};
    EXPECT_EQ(lines_max_length(lines, 2), 7);
    EXPECT_EQ(lines_max_length(lines, 0), 0);
    EXPECT_EQ(lines_max_length(lines, 4), 16);
}

}  // namespace
