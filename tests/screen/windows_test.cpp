// Windows over saved rectangles, shadows, frames, lines with their junctions, and the cell and
// cursor primitives, read back from the text memory cell by cell.
#include <cstring>
#include <vector>

#include "screen_fixture.h"

namespace {

using test_support::pattern_attr;
using test_support::pattern_char;
using test_support::pattern_intact;
using test_support::screen_fill_pattern;
using test_support::window_stack_depth;

// Runs each test on a toolkit that the fixture has just started, so a test may fill the text
// memory, leave windows open and change current_colours without tidying up. Tests that loop over a
// table of cases start and stop the toolkit again for each case, since SetUp runs once per test
// and not once per case.
class Windows : public ToolkitTest {};

// Overwrites a rectangle with one character and attribute.
void scribble(const Box& b, uint8_t c, uint8_t a) {
    // Both corners are inclusive. The attribute is split for cell_put: 0x12 becomes foreground 2
    // (low four bits) and background 1 (high four bits).
    for (int y = b.y1; y <= b.y2; ++y) {
        for (int x = b.x1; x <= b.x2; ++x)
            cell_put(x, y, c, a & 0x0F, a >> 4);
    }
}

// Compares all 80 x 25 cells with what screen_fill_pattern wrote and stops at the first that
// differs, so one stray write anywhere, in or out of a window, makes it false.
bool screen_is_pattern() {
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x) {
            if (!pattern_intact(x, y)) return false;
        }
    }
    return true;
}

TEST_F(Windows, TenSavesAndTheEleventhIsRefused) {
    for (int i = 0; i < WINDOW_STACK_SIZE; ++i) {
        EXPECT_EQ(screen_save_rect(i, i, i + 5, i + 2), 1) << "save " << i;
    }
    // The refused save below must leave the stack's bookkeeping as it was. The comparison covers
    // the entries' own fields, pointers included, not the cells they point to.
    WindowStack before = window_stack;
    EXPECT_EQ(screen_save_rect(0, 0, 79, 24), 0);
    EXPECT_EQ(std::memcmp(&before, &window_stack, sizeof before), 0) << "nothing allocated";
    for (int i = 0; i < WINDOW_STACK_SIZE; ++i)
        EXPECT_EQ(window_close(), 1);
    EXPECT_EQ(window_close(), 0) << "the stack is empty";
    EXPECT_EQ(window_stack_depth(), 0);
}

// The saves nest: a holds the pattern, b is saved after the 'b' cells are drawn, c after the 'c'
// cells. Each close must therefore bring back what was on the screen at its own save, and only
// inside its own rectangle.
TEST_F(Windows, ClosesRestoreInReverseOrderAndAFreedEntryIsTakenAgain) {
    screen_fill_pattern();
    const Box a{0, 0, 79, 24}, b{10, 5, 30, 12}, c{20, 8, 60, 20}, d{5, 2, 9, 3};
    ASSERT_EQ(screen_save_rect(a.x1, a.y1, a.x2, a.y2), 1);
    scribble(b, 'b', 0x12);
    // The screen just before b is saved, as character and attribute pairs: 80 x 25 x 2 = 4000
    // bytes. Closing b is measured against this copy.
    const std::vector<uint8_t> with_b(pc::vga_text(), pc::vga_text() + 4000);
    ASSERT_EQ(screen_save_rect(b.x1, b.y1, b.x2, b.y2), 1);
    scribble(c, 'c', 0x34);
    ASSERT_EQ(screen_save_rect(c.x1, c.y1, c.x2, c.y2), 1);
    scribble(c, 'C', 0x56);
    ASSERT_EQ(window_close(), 1);  // c: its 'c' cells come back
    // Column 40, row 15 lies in c but outside b, so the close of c alone accounts for what is
    // found here.
    EXPECT_EQ(ch(40, 15), 'c');
    EXPECT_EQ(attr(40, 15), 0x34);
    // a, b and c took entries 0, 1 and 2. A null cells pointer marks an entry as free, and the
    // save of d below has to find it.
    EXPECT_EQ(window_stack.entries[2].cells, nullptr);

    ASSERT_EQ(screen_save_rect(d.x1, d.y1, d.x2, d.y2), 1);
    EXPECT_NE(window_stack.entries[2].cells, nullptr) << "the freed entry is taken";
    EXPECT_EQ(window_stack.entries[2].x1, d.x1);
    scribble(d, 'd', 0x78);
    ASSERT_EQ(window_close(), 1);  // d
    ASSERT_EQ(window_close(), 1);  // b: the screen as it was before b was saved, c's cells too
    // Only b's rectangle is compared. In the overlap, columns 20 to 30 of rows 8 to 12, the 'b'
    // cells replace the 'c' ones, while 'c' cells outside b, such as 40,15, stay until a is
    // closed.
    for (int y = b.y1; y <= b.y2; ++y) {
        for (int x = b.x1; x <= b.x2; ++x) {
            EXPECT_EQ(ch(x, y), with_b[(y * 80 + x) * 2]) << x << "," << y;
            EXPECT_EQ(attr(x, y), with_b[(y * 80 + x) * 2 + 1]) << x << "," << y;
        }
    }
    ASSERT_EQ(window_close(), 1);  // a
    EXPECT_TRUE(screen_is_pattern());
}

TEST_F(Windows, CloseRestoresEveryCellOfAWindowAndItsShadow) {
    screen_fill_pattern();
    current_colours = {14, 1};
    // The window has to be opened before anything is drawn in it: this call saves the cells,
    // shadow included, and then draws the shadow. Whatever the next three calls write is undone by
    // the close.
    ASSERT_EQ(window_open(10, 5, 40, 15, SHADOW_DOWN_RIGHT, 0), 1);
    area_clear(10, 5, 40, 15);
    frame_draw(10, 5, 40, 15, 2);
    text_put("inside", 12, 6);
    EXPECT_EQ(ch(41, 10), 0xDB) << "the shadow replaced the character";
    ASSERT_EQ(window_close(), 1);
    EXPECT_TRUE(screen_is_pattern());
}

// What must fit in columns 0 to 79 and rows 0 to 24 is the window together with its shadow. A
// window ending at column 79 needs column 80 for a right shadow and is refused, but opens with no
// shadow or with the unknown type 9, which adds none.
TEST_F(Windows, WindowsWhoseShadowFallsOffTheScreenAreRefused) {
    struct Case {
        const char* name;
        Box window;
        int16_t type;
        int result;
    };
    const Case cases[] = {
        {"right edge, shadow right", {60, 5, 79, 10}, SHADOW_DOWN_RIGHT, 0},
        {"right edge, no shadow", {60, 5, 79, 10}, SHADOW_NONE, 1},
        {"right edge, unknown type", {60, 5, 79, 10}, 9, 1},
        {"last row, shadow down", {10, 20, 30, 24}, SHADOW_DOWN_RIGHT, 0},
        {"left edge, shadow left", {0, 5, 20, 10}, SHADOW_DOWN_LEFT, 0},
        {"left edge, shadow right", {0, 5, 20, 10}, SHADOW_DOWN_RIGHT, 1},
        {"top row, shadow up left", {10, 0, 20, 5}, SHADOW_UP_LEFT, 0},
        {"top row, shadow up right", {10, 0, 20, 5}, SHADOW_UP_RIGHT, 0},
        {"fits, shadow up left", {10, 1, 20, 5}, SHADOW_UP_LEFT, 1},
        {"off the left", {-1, 5, 20, 10}, SHADOW_NONE, 0},
        {"off the bottom", {10, 5, 20, 25}, SHADOW_NONE, 0},
    };
    for (const Case& c : cases) {
        // A fresh start for each case, because an accepted window stays open and would count in
        // the next case's depth. SetUp has already started the toolkit and TearDown stops it once
        // more, so both calls have to bear repeating.
        test_support::toolkit_start();
        screen_fill_pattern();
        const Box& w = c.window;
        EXPECT_EQ(window_open(w.x1, w.y1, w.x2, w.y2, c.type, 0), c.result) << c.name;
        // The result doubles as the expected depth: 1 leaves one saved entry, 0 leaves none.
        EXPECT_EQ(window_stack_depth(), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_TRUE(screen_is_pattern()) << c.name << ": nothing drawn";
        }
        test_support::toolkit_stop();
    }
}

TEST_F(Windows, ShadowGlyphsKeepTheBackgroundsTheyCover) {
    // saved is the window widened by one column and one row towards the shadow. shade is the
    // window's rectangle moved by one cell the same way, and top, side and bottom are the glyphs
    // along its border. For type 1, 20,8 to 40,14 gives a shade of 21,9 to 41,15.
    struct Case {
        int16_t type;
        Box saved, shade;
        uint8_t top, side, bottom;
    };
    const Box w{20, 8, 40, 14};
    const Case cases[] = {
        {1, {20, 8, 41, 15}, {21, 9, 41, 15}, 0xDB, 0xDB, 0xDF},
        {2, {19, 8, 40, 15}, {19, 9, 39, 15}, 0xDB, 0xDB, 0xDF},
        {3, {19, 7, 40, 14}, {19, 7, 39, 13}, 0xDC, 0xDB, 0xDB},
        {4, {20, 7, 41, 14}, {21, 7, 41, 13}, 0xDC, 0xDB, 0xDB},
    };
    for (const Case& c : cases) {
        test_support::toolkit_start();
        screen_fill_pattern();
        ASSERT_EQ(window_open(w.x1, w.y1, w.x2, w.y2, c.type, 0x09), 1);
        const SavedRect& entry = window_stack.entries[0];
        EXPECT_EQ(entry.x1, c.saved.x1) << c.type;
        EXPECT_EQ(entry.y1, c.saved.y1) << c.type;
        EXPECT_EQ(entry.x2, c.saved.x2) << c.type;
        EXPECT_EQ(entry.y2, c.saved.y2) << c.type;
        const Box& s = c.shade;
        // The runs along the top and the bottom take the background of their first cell.
        const uint8_t top_run_bg = pattern_attr(s.x1 + 1, s.y1) & 0xF0;
        const uint8_t bottom_run_bg = pattern_attr(s.x1 + 1, s.y2) & 0xF0;
        for (int y = 0; y < 25; ++y) {
            for (int x = 0; x < 80; ++x) {
                // The shadow is drawn as a whole ring, including the part that lies under the
                // window. That part shows here because the test draws nothing in the window;
                // normally the contents cover it.
                const bool on_border = x >= s.x1 && x <= s.x2 && y >= s.y1 && y <= s.y2 &&
                                       (x == s.x1 || x == s.x2 || y == s.y1 || y == s.y2);
                if (!on_border) {
                    EXPECT_TRUE(pattern_intact(x, y)) << c.type << " at " << x << "," << y;
                    continue;
                }
                // Corners and side cells keep their own background, while a run shares one. For
                // type 1, columns 22 to 40 of row 15 all take the background of 22,15, and columns
                // 21 and 41 take their own.
                const bool run = x != s.x1 && x != s.x2;
                uint8_t bg = pattern_attr(x, y) & 0xF0;
                if (run) bg = y == s.y1 ? top_run_bg : bottom_run_bg;
                // The rows are tested before the sides, so a corner gets the glyph of its top or
                // bottom row.
                const uint8_t glyph = y == s.y1 ? c.top : y == s.y2 ? c.bottom : c.side;
                EXPECT_EQ(ch(x, y), glyph) << c.type << " at " << x << "," << y;
                EXPECT_EQ(attr(x, y), bg | 0x09) << c.type << " at " << x << "," << y;
            }
        }
        // window_open changes the current foreground, so a caller has to set its colours again
        // before drawing the contents.
        EXPECT_EQ(current_colours.foreground, 0x09) << "the shadow colour stays current";
        test_support::toolkit_stop();
    }
}

TEST_F(Windows, ShadowOverBlueIsBlackOnBlue) {
    current_colours = {15, 1};
    area_clear(0, 0, 79, 24);
    ASSERT_EQ(window_open(10, 5, 30, 10, SHADOW_DOWN_RIGHT, 0), 1);
    EXPECT_EQ(ch(31, 8), 0xDB);
    // The cleared screen has attribute 0x1F. The shadow keeps the high four bits and puts colour 0
    // in the low ones, giving 0x10.
    EXPECT_EQ(attr(31, 8), 0x10);
    EXPECT_EQ(ch(20, 11), 0xDF);
    EXPECT_EQ(attr(20, 11), 0x10);
    // shadow_draw accepts types 1 to 4 and returns 0 for the values on either side. window_open
    // differs: it still opens a window of an unknown type, without a shadow.
    EXPECT_EQ(shadow_draw(10, 5, 30, 10, 0, 0), 0);
    EXPECT_EQ(shadow_draw(10, 5, 30, 10, 5, 0), 0);
}

TEST_F(Windows, FrameStyles) {
    // recorded is the style frame_glyphs holds afterwards. An unknown style such as 7 is recorded
    // as 0 and draws spaces.
    struct Case {
        int16_t style, recorded;
        uint8_t glyphs[6];  // top left, horizontal, top right, bottom left, bottom right, vertical
    };
    const Case cases[] = {
        {1, 1, {0xDA, 0xC4, 0xBF, 0xC0, 0xD9, 0xB3}}, {2, 2, {0xC9, 0xCD, 0xBB, 0xC8, 0xBC, 0xBA}},
        {3, 3, {0x2F, 0x2A, 0x5C, 0x5C, 0x2F, 0x2A}}, {0, 0, {0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
        {7, 0, {0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
    };
    EXPECT_EQ(frame_glyphs.style, 1) << "single at the start";
    EXPECT_EQ(frame_glyphs.top_left, 0xDA);
    for (const Case& c : cases) {
        // Filled again for each case: otherwise style 7 would find the spaces left by style 0 and
        // pass without drawing anything.
        screen_fill_pattern();
        current_colours = {15, 4};
        frame_draw(5, 3, 12, 9, c.style);
        EXPECT_EQ(frame_glyphs.style, c.recorded);
        const uint8_t* g = c.glyphs;
        EXPECT_EQ(ch(5, 3), g[0]) << c.style;
        EXPECT_EQ(ch(8, 3), g[1]) << c.style;
        EXPECT_EQ(ch(12, 3), g[2]) << c.style;
        EXPECT_EQ(ch(5, 9), g[3]) << c.style;
        EXPECT_EQ(ch(12, 9), g[4]) << c.style;
        EXPECT_EQ(ch(5, 6), g[5]) << c.style;
        EXPECT_EQ(ch(12, 6), g[5]) << c.style;
        EXPECT_EQ(ch(8, 9), g[1]) << c.style;
        EXPECT_EQ(attr(12, 6), 0x4F);
        EXPECT_TRUE(pattern_intact(6, 4)) << "the inside is not touched";
        EXPECT_TRUE(pattern_intact(11, 8));
    }
}

TEST_F(Windows, WholeScreenDoubleFrame) {
    screen_fill_pattern();
    current_colours = {15, 1};
    frame_draw(0, 0, 79, 24, 2);
    expect_frame(Box{0, 0, 79, 24}, 2, 0x1F, "screen");
    for (int y = 1; y < 24; ++y) {
        for (int x = 1; x < 79; ++x)
            ASSERT_TRUE(pattern_intact(x, y)) << x << "," << y;
    }
}

TEST_F(Windows, AreaClearFillsWithSpacesInTheCurrentColours) {
    screen_fill_pattern();
    current_colours = {14, 5};
    // Both corners are inclusive, and colours 14 on 5 give attribute 0x5E. The cells checked at
    // the end lie just left of, right of and below the area.
    area_clear(3, 2, 7, 4);
    for (int y = 2; y <= 4; ++y) {
        for (int x = 3; x <= 7; ++x) {
            EXPECT_EQ(ch(x, y), ' ');
            EXPECT_EQ(attr(x, y), 0x5E);
        }
    }
    EXPECT_TRUE(pattern_intact(2, 3));
    EXPECT_TRUE(pattern_intact(8, 3));
    EXPECT_TRUE(pattern_intact(5, 5));
}

// A screen framed in double lines with spaces inside, as the program's own screen is.
void framed_screen() {
    current_colours = {15, 1};
    area_clear(0, 0, 79, 24);
    frame_draw(0, 0, 79, 24, 2);
}

TEST_F(Windows, DoubleLineAcrossTheScreenFrameLeavesTheCorners) {
    framed_screen();
    // line_draw takes no style argument, so the style is chosen beforehand.
    frame_style_select(2);
    EXPECT_EQ(line_draw(78, 24, 1, 24), 1) << "given in reverse order";
    EXPECT_EQ(ch(0, 24), 0xC8);
    EXPECT_EQ(ch(79, 24), 0xBC);
    framed_screen();
    area_clear(1, 12, 78, 12);
    frame_style_select(2);
    line_draw(1, 12, 78, 12);
    for (int x = 1; x <= 78; ++x)
        EXPECT_EQ(ch(x, 12), 0xCD) << x;
    // The line ends one cell short of the frame, so the sides stay plain. An end on the side
    // itself would make a junction, as 0xBA becomes 0xCC in LineJunctions.
    EXPECT_EQ(ch(0, 12), 0xBA);
    EXPECT_EQ(ch(79, 12), 0xBA);
}

TEST_F(Windows, LineJunctions) {
    // Cells are numbered along the line: columns of a horizontal one, rows of a vertical one.
    using Cells = std::vector<std::pair<int, uint8_t>>;
    // A junction depends on the line's style, the glyph found and the position. A single line from
    // column 10 to 30 turns 0xBA at its ends into the tees 0xC7 and 0xB6, and 0xB3 at column 20,
    // in its middle, into the cross 0xC5.
    struct Case {
        const char* name;
        int16_t style;
        Box line;
        Cells found;     // cells prepared along the line
        Cells expected;  // cells of the line afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"single across double verticals", 1, {10, 5, 30, 5},
         {{10, 0xBA}, {20, 0xB3}, {30, 0xBA}}, {{10, 0xC7}, {11, 0xC4}, {20, 0xC5}, {29, 0xC4}, {30, 0xB6}}},
        {"single across single verticals", 1, {10, 5, 30, 5},
         {{10, 0xB3}, {20, 0xBA}, {30, 0xB3}}, {{10, 0xC3}, {20, 0xD7}, {30, 0xB4}}},
        {"double across single verticals", 2, {10, 5, 30, 5},
         {{10, 0xB3}, {20, 0xBA}, {30, 0xB3}}, {{10, 0xC6}, {15, 0xCD}, {20, 0xCE}, {30, 0xB5}}},
        {"double across double verticals", 2, {10, 5, 30, 5},
         {{10, 0xBA}, {20, 0xB3}, {30, 0xBA}}, {{10, 0xCC}, {20, 0xD8}, {30, 0xB9}}},
        {"single vertical across double horizontals", 1, {40, 2, 40, 20},
         {{2, 0xCD}, {10, 0xC4}, {20, 0xCD}}, {{2, 0xD1}, {3, 0xB3}, {10, 0xC5}, {20, 0xCF}}},
        {"double vertical across single horizontals", 2, {40, 2, 40, 20},
         {{2, 0xC4}, {10, 0xCD}, {20, 0xC4}}, {{2, 0xD2}, {5, 0xBA}, {10, 0xCE}, {20, 0xD0}}},
        {"single vertical across single horizontals", 1, {40, 2, 40, 20},
         {{2, 0xC4}, {10, 0xCD}, {20, 0xC4}}, {{2, 0xC2}, {10, 0xD8}, {20, 0xC1}}},
        {"double vertical across double horizontals", 2, {40, 2, 40, 20},
         {{2, 0xCD}, {10, 0xC4}, {20, 0xCD}}, {{2, 0xCB}, {10, 0xD7}, {20, 0xCA}}},
        {"asterisks stay", 1, {10, 5, 20, 5}, {{10, 0x2A}, {15, 0x2A}}, {{10, 0x2A}, {15, 0x2A}}},
        {"style 3 draws asterisks", 3, {10, 5, 20, 5}, {{10, 0xBA}}, {{10, 0x2A}, {15, 0x2A}}},
        {"blank style keeps verticals", 0, {10, 5, 20, 5},
         {{10, 0xBA}, {15, 0xB3}}, {{10, 0xBA}, {15, 0xB3}, {12, 0x20}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        test_support::toolkit_start();
        current_colours = {15, 1};
        // Blank cells make no junctions, so only the prepared ones can change the line.
        area_clear(0, 0, 79, 24);
        const bool vertical = c.line.x1 == c.line.x2;
        // The cell at position i along the line.
        auto cx = [&](int i) { return static_cast<int16_t>(vertical ? c.line.x1 : i); };
        auto cy = [&](int i) { return static_cast<int16_t>(vertical ? i : c.line.y1); };
        for (auto [i, glyph] : c.found)
            cell_put_char(cx(i), cy(i), glyph);
        // Chosen after toolkit_start, which sets the style back to single.
        frame_style_select(c.style);
        EXPECT_EQ(line_draw(c.line.x1, c.line.y1, c.line.x2, c.line.y2), 1) << c.name;
        for (auto [i, glyph] : c.expected) {
            EXPECT_EQ(ch(cx(i), cy(i)), glyph) << c.name << " at " << i;
        }
        test_support::toolkit_stop();
    }
}

TEST_F(Windows, LinesThatAreNeitherOrOneCellDrawNothing) {
    screen_fill_pattern();
    EXPECT_EQ(line_draw(5, 5, 10, 10), 0);
    // A single cell counts as a valid line and returns 1 though nothing is drawn, so the result
    // does not tell whether cells changed.
    EXPECT_EQ(line_draw(5, 5, 5, 5), 1);
    EXPECT_TRUE(screen_is_pattern());
}

TEST_F(Windows, CellPrimitivesWriteTextMemoryDirectly) {
    screen_fill_pattern();
    current_colours = {0, 15};
    // Text memory is linear: 78,3 is cell 318, so 'C' lands in cell 320, which is column 0 of row
    // 4.
    text_put("ABCD", 78, 3);  // runs on at the start of the next row
    EXPECT_EQ(text(78, 3, 2), "AB");
    EXPECT_EQ(text(0, 4, 2), "CD");
    EXPECT_EQ(attr(1, 4), 0xF0);
    text_put("", 10, 10);
    EXPECT_TRUE(pattern_intact(10, 10));

    // cell_put takes its colours as arguments and ignores current_colours; cell_put_char further
    // down writes the character alone and leaves the attribute.
    cell_put(5, 6, 0xFB, 12, 3);
    EXPECT_EQ(ch(5, 6), 0xFB);
    EXPECT_EQ(attr(5, 6), 0x3C);
    cell_put_char(7, 6, 'Q');
    EXPECT_EQ(ch(7, 6), 'Q');
    EXPECT_EQ(attr(7, 6), pattern_attr(7, 6));
    // 0x1F gives foreground 15 and 0x2E background 14, hence 0xEF. The characters of the three
    // cells stay.
    cells_recolour(20, 8, 0x1F, 0x2E, 3);  // low 4 bits of each colour
    for (int x = 20; x < 23; ++x) {
        EXPECT_EQ(ch(x, 8), pattern_char(x, 8));
        EXPECT_EQ(attr(x, 8), 0xEF);
    }
    EXPECT_TRUE(pattern_intact(23, 8));
    current_colours = {7, 2};
    // The arguments are first column, last column, then row, with the last column included.
    row_clear(30, 33, 9);
    EXPECT_EQ(text(30, 9, 4), "    ");
    EXPECT_EQ(attr(33, 9), 0x27);
    EXPECT_TRUE(pattern_intact(34, 9));
    EXPECT_TRUE(pattern_intact(29, 9));
}

TEST_F(Windows, CursorPrimitivesStepTheDrawCursor) {
    screen_fill_pattern();
    current_colours = {14, 4};
    // Row comes first here, unlike the cell functions, which take the column first.
    cursor_goto(3, 10);
    EXPECT_EQ(draw_cursor.row, 3);
    EXPECT_EQ(draw_cursor.column, 10);
    cursor_put_run('=', 5);
    EXPECT_EQ(text(10, 3, 5), "=====");
    EXPECT_EQ(attr(14, 3), 0x4E);
    // The run moves the cursor past its last cell, 10 + 5 = 15, and the screen's cursor follows
    // draw_cursor.
    EXPECT_EQ(draw_cursor.column, 15);
    EXPECT_EQ(pc::vga_cursor().column, 15);
    cursor_put_run('#', 0);
    EXPECT_TRUE(pattern_intact(15, 3)) << "a run of no cells writes nothing";
    EXPECT_EQ(cursor_read_char(), pattern_char(15, 3));
    // Moving to a row keeps the column, still 15, which also shows that cursor_read_char did not
    // advance it.
    cursor_to_row(7);
    EXPECT_EQ(pc::vga_cursor().row, 7);
    EXPECT_EQ(pc::vga_cursor().column, 15);
    cursor_to_col(2);
    EXPECT_EQ(draw_cursor.row, 7);
    EXPECT_EQ(draw_cursor.column, 2);
    cursor_put_char_keep_bg('k');
    EXPECT_EQ(ch(2, 7), 'k');
    // The foreground comes from current_colours, 14, and the background from the cell already
    // there.
    EXPECT_EQ(attr(2, 7), (pattern_attr(2, 7) & 0xF0) | 0x0E);
    EXPECT_EQ(pc::vga_cursor().column, 2) << "a single character leaves the cursor";
}

}  // namespace
