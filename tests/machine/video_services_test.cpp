// The video adapter services on the emulated PC: the Windows and VGA tests, the metrics, the mode,
// the cursor bits, the attribute controller and the program's font.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/platform.h"
#include "machine/video_services.h"
#include "pc/bus.h"
#include "pc/vga.h"
#include "support/screen_harness.h"
#include "support/toolkit_harness.h"

namespace {

using test_support::toolkit_start;

// Calls the video services on an emulated PC and checks what they did to it. The fixture starts
// the toolkit before each test and stops it afterwards; tests that need another machine start it
// again with their own options, or replace a single interrupt service to fake an answer. Results
// are then read back by another road than the service under test: from the emulated adapter, from
// screen memory or through a direct BIOS call.
class VideoServices : public ::testing::Test {
  protected:
    void SetUp() override { toolkit_start(); }
    void TearDown() override { test_support::toolkit_stop(); }
};

// INT 10h function 3 returns the cursor's start line in CH and its end line in CL. Asking the BIOS
// directly keeps the check independent of cursor_shape_set and cursor_show.
uint16_t cursor_cx() {
    Regs regs;
    regs.ax = 0x0300;
    cpu_int(0x10, regs);
    return regs.cx;
}

TEST_F(VideoServices, WindowsCodesAsTheMachineAnswers) {
    struct Case {
        uint16_t windows_mode;
        uint16_t code;
    };
    const Case cases[] = {{0, 0}, {2, 2}, {3, 3}, {0xFFFF, 0xFFFF}};
    for (const Case& c : cases) {
        pc::MachineOptions options;
        options.windows_mode = c.windows_mode;
        // Starts over on top of the fixture's machine, because the Windows mode is fixed by the
        // start-up options.
        toolkit_start(options);
        EXPECT_EQ(windows_running(), c.code) << "windows mode " << c.windows_mode;
    }
}

TEST_F(VideoServices, WindowsEnhancedTestAnswersOfNoWindows) {
    // AX=160Ah unanswered; AX=1600h answering AL = 00h or 80h means no Windows, anything else an
    // enhanced mode that did not answer the first test.
    for (uint8_t al : {0x00, 0x80, 0x03, 0xFF}) {
        pc::int_service_set(0x2F, 0x16, [al](Regs& r) {
            if (r.ax == 0x1600) r.ax = Regs::pair(r.ah(), al);
        });
        // The || binds tighter than the ?:, so both 00h and 80h select 0. An AL of 03h gives
        // 0xFFFF, not 3. int{al} prints a number where the bare byte would print as a character.
        EXPECT_EQ(windows_running(), al == 0x00 || al == 0x80 ? 0 : 0xFFFF) << int{al};
    }
}

TEST_F(VideoServices, DisplayCombinationCodes) {
    struct Case {
        pc::Display display;
        int present;
        uint16_t colour;
    };
    const Case cases[] = {
        {pc::Display::colour_vga, 1, 1}, {pc::Display::mono_vga, 1, 0}, {pc::Display::none, 0, 0}};
    for (const Case& c : cases) {
        pc::MachineOptions options;
        options.display = c.display;
        toolkit_start(options);
        // 7 is neither possible answer, so the check below also proves that colour is written when
        // no VGA is found.
        uint16_t colour = 7;
        EXPECT_EQ(vga_present(&colour), c.present);
        EXPECT_EQ(colour, c.colour);
    }
    // A CGA answers display code 2.
    pc::int_service_set(0x10, 0x1A, [](Regs& r) { r.bx = 0x0002; });
    uint16_t colour = 7;
    EXPECT_EQ(vga_present(&colour), 0);
    EXPECT_EQ(colour, 0);
}

TEST_F(VideoServices, MetricsFromTheBiosDataAreaAndTheCursor) {
    // The cursor must stand on the cell before the metrics are read, because the attribute
    // reported is that of the cell under it.
    cursor_place(10, 4);
    test_support::screen_put(10, 4, "X", 0x4E);
    cursor_shape_set(0x0D0E);
    ASSERT_EQ(screen_metrics_read(), 1);
    EXPECT_EQ(screen_metrics.columns, 80);
    EXPECT_EQ(screen_metrics.rows, 25);
    EXPECT_EQ(screen_metrics.last_column, 79);
    EXPECT_EQ(screen_metrics.last_row, 24);
    EXPECT_EQ(screen_metrics.active_page, 0);
    EXPECT_EQ(screen_metrics.cursor_attribute, 0x4E);
    EXPECT_EQ(screen_metrics.cursor_shape, 0x0D0E);
    EXPECT_EQ(cursor_column(), 10);
    EXPECT_EQ(cursor_row(), 4);
}

TEST_F(VideoServices, ModeSetAndRead) {
    EXPECT_EQ(video_set_mode(7), 1);
    EXPECT_EQ(video_get_mode(), 7);
    EXPECT_EQ(video_set_mode(3), 1);
    EXPECT_EQ(video_get_mode(), 3);
    EXPECT_EQ(video_set_mode(0x13), 0) << "a graphics mode is refused";
    // The refused call leaves the mode set before it in force.
    EXPECT_EQ(video_get_mode(), 3);
}

TEST_F(VideoServices, CursorPlaceTakesAColumnPastTheEdgeBack) {
    // Column 80 is one past the edge: it becomes column 0 of the same row, not of the next one.
    EXPECT_EQ(cursor_place(80, 7), 1);
    EXPECT_EQ(pc::vga_cursor().column, 0);
    EXPECT_EQ(pc::vga_cursor().row, 7);
    cursor_place(79, 24);
    EXPECT_EQ(pc::vga_cursor().column, 79);
    EXPECT_EQ(pc::vga_cursor().row, 24);
}

TEST_F(VideoServices, CursorPlaceBelowTheScreenScrollsUntilTheRowIsTheLast) {
    test_support::screen_fill_pattern();
    // Row 26 lies two below the last row, 24, so two scrolls are needed; the column is kept.
    cursor_place(5, 26);
    EXPECT_EQ(pc::vga_cursor().column, 5);
    EXPECT_EQ(pc::vga_cursor().row, 24);
    // Two lines up: row 0 shows what was row 2, the last two rows are blank.
    for (int x = 0; x < 80; ++x) {
        EXPECT_EQ(test_support::screen_char(x, 0), test_support::pattern_char(x, 2)) << x;
        EXPECT_EQ(test_support::screen_char(x, 22), test_support::pattern_char(x, 24)) << x;
        EXPECT_EQ(test_support::screen_char(x, 23), ' ') << x;
        EXPECT_EQ(test_support::screen_char(x, 24), ' ') << x;
    }
}

TEST_F(VideoServices, CursorShowTogglesOnlyTheOffBit) {
    cursor_shape_set(0x0607);
    // cursor_visible records the last cursor_show, not the adapter's state: here it is 0 though
    // the shape just set has no off bit.
    EXPECT_EQ(cursor_visible, 0) << "not shown until the first cursor_show";
    cursor_show(0);
    // The off bit is 2000h, bit 5 of the start line, so 0607h becomes 2607h and both line numbers
    // survive.
    EXPECT_EQ(cursor_cx(), 0x2607);
    EXPECT_EQ(cursor_visible, 0);
    EXPECT_FALSE(pc::vga_cursor().visible);
    cursor_show(1);
    EXPECT_EQ(cursor_cx(), 0x0607);
    EXPECT_EQ(cursor_visible, 1);
    EXPECT_TRUE(pc::vga_cursor().visible);
    // A nonzero value other than 1 also clears the off bit.
    cursor_show(5);
    EXPECT_EQ(cursor_cx(), 0x0607);
    EXPECT_EQ(cursor_visible, 5) << "the value given is kept";
}

TEST_F(VideoServices, CursorShapeKeepsTheTopBitsOfTheOldLines) {
    struct Case {
        uint16_t before, shape, after;
    };
    const Case cases[] = {
        {0x0607, 0x0D0E, 0x0D0E},
        {0x2607, 0x0607, 0x2607},  // hidden stays hidden
        {0x20C7, 0x0103, 0x21C3},  // the top three bits of each line are kept
    };
    for (const Case& c : cases) {
        // Set through the BIOS, since cursor_shape_set would mix in the bits of the shape left by
        // the previous case.
        Regs set;
        set.ax = 0x0100;
        set.cx = c.before;
        cpu_int(0x10, set);
        cursor_shape_set(c.shape);
        EXPECT_EQ(cursor_cx(), c.after) << std::hex << c.before << " " << c.shape;
    }
}

TEST_F(VideoServices, CharacterWriteAtTheCursorLeavesTheCursor) {
    test_support::screen_fill_pattern();
    cursor_place(30, 12);
    char_write_at_cursor(0xDB, 0x3E);
    EXPECT_EQ(test_support::screen_char(30, 12), 0xDB);
    EXPECT_EQ(test_support::screen_attr(30, 12), 0x3E);
    // The neighbouring cell is untouched, so the character was written once and not repeated along
    // the row.
    EXPECT_TRUE(test_support::pattern_intact(31, 12));
    EXPECT_EQ(pc::vga_cursor().column, 30);
}

TEST_F(VideoServices, BrightBackgroundSequenceAndItsUndoing) {
    // The whole register is kept so that the end of the test can put it back; the changes below
    // touch the blink bit alone.
    const uint8_t start = attr_reg_read(ATTR_MODE_CONTROL);
    EXPECT_TRUE(pc::vga_display_enabled()) << "a read leaves the display on";
    EXPECT_TRUE(start & ATTR_MODE_BLINK);
    video_blank();
    EXPECT_FALSE(pc::vga_display_enabled());
    // With blinking off, the top attribute bit selects a bright background. The write comes
    // between blanking and unblanking and must not turn the display on by itself.
    attr_reg_write(ATTR_MODE_CONTROL, static_cast<uint8_t>(start & ~ATTR_MODE_BLINK));
    EXPECT_FALSE(pc::vga_display_enabled()) << "blank until unblanked";
    video_unblank();
    EXPECT_TRUE(pc::vga_display_enabled());
    // Register 10h is read from the adapter itself first, then through attr_reg_read, so an error
    // in the read service cannot hide one in the write.
    EXPECT_EQ(pc::vga_attr_register(0x10), start & ~ATTR_MODE_BLINK);
    EXPECT_FALSE(pc::vga_blink_enabled());
    EXPECT_EQ(attr_reg_read(ATTR_MODE_CONTROL), start & ~ATTR_MODE_BLINK);

    video_blank();
    attr_reg_write(ATTR_MODE_CONTROL, start);
    video_unblank();
    EXPECT_EQ(pc::vga_attr_register(0x10), start);
    EXPECT_TRUE(pc::vga_blink_enabled());
    EXPECT_TRUE(pc::vga_display_enabled());
}

TEST_F(VideoServices, FontLoadPutsTheProgramFontIntoBlockZero) {
    // Checked before loading, so that the match below can only come from font_load.
    EXPECT_FALSE(pc::vga_font_loaded(0));
    font_load();
    ASSERT_TRUE(pc::vga_font_loaded(0));
    for (int c = 0; c < 256; ++c) {
        // Each glyph takes 16 bytes, one a row, so character c starts at c * 16.
        EXPECT_EQ(std::memcmp(pc::vga_font_glyph(0, c), &PROGRAM_FONT[c * 16], 16), 0) << c;
    }
    // Block 1 stays empty: the load goes to block 0 and does not spill over.
    EXPECT_FALSE(pc::vga_font_loaded(1));
}

}  // namespace
