// The emulated VGA as the program uses it: the video BIOS services with their register results,
// the BIOS data area fields, the text memory, the attribute controller's flip-flop and registers,
// the font blocks and the display combination codes.
#include <gtest/gtest.h>

#include <vector>

#include "machine/platform.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "support/screen_harness.h"

namespace {

using test_support::screen_attr;
using test_support::screen_char;

// Calls the video BIOS through interrupt 0x10 and the attribute controller through its ports, then
// checks the outcome in the returned registers, the BIOS data area, the text memory and the vga_
// query functions. Services that return a value are checked through the same helper that sets one,
// so a written cursor or shape is read back as a program would read it. The attribute controller
// shares one port for index and data, and its helpers first read 0x3DA to start from a known
// state.
Regs video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    cpu_int(0x10, r);
    return r;
}

uint8_t bda_byte(uint16_t offset) {
    return *memory_at(0x40, offset);
}
uint16_t bda_word(uint16_t offset) {
    // Words in the data area are stored low byte first.
    return static_cast<uint16_t>(bda_byte(offset) | (bda_byte(offset + 1) << 8));
}

// Reading 0x3DA makes the next write to 0x3C0 an index. An index without bit 5 blanks the display,
// so the value is fetched first and the final write of 0x20 switches the display on again.
uint8_t attr_read(uint8_t index) {
    port_in(0x3DA);
    port_out(0x3C0, index);
    const uint8_t value = port_in(0x3C1);
    port_in(0x3DA);
    port_out(0x3C0, 0x20);
    return value;
}

// Leaves the display blank when index lacks bit 5; the caller has to write 0x20 afterwards or set
// a mode.
void attr_write(uint8_t index, uint8_t value) {
    port_in(0x3DA);
    port_out(0x3C0, index);
    port_out(0x3C0, value);
}

class Vga : public ::testing::Test {
  protected:
    void SetUp() override { pc::machine_reset(pc::MachineOptions{}); }
};

TEST_F(Vga, StartsInColourTextModeWithTheDataAreaFilled) {
    EXPECT_EQ(pc::vga_mode(), 3);
    EXPECT_EQ(bda_word(0x4A), 80);
    // The data area holds the number of rows less one.
    EXPECT_EQ(bda_byte(0x84), 24);
    EXPECT_EQ(bda_byte(0x62), 0);
    EXPECT_EQ(bda_word(0x60), 0x0607);
    Regs mode = video(0x0F00);
    EXPECT_EQ(mode.al(), 3);
    EXPECT_EQ(mode.ah(), 80);
    EXPECT_EQ(mode.bh(), 0);
    // Checked after nothing but reads: asking for the mode must not count as touching the screen.
    EXPECT_FALSE(pc::vga_screen_touched());
}

TEST_F(Vga, SetModeClearsTheScreenAndResetsCursorAndAttributeController) {
    test_support::screen_put(10, 5, "DOS>", 0x1E);
    // Row 5, column 16, so that the return to 0 below is a real change.
    video(0x0200, 0, 0, 0x0510);
    attr_write(0x10, 0x04);
    Regs r = video(0x0003);
    EXPECT_EQ(r.ah(), 0) << "success";
    EXPECT_EQ(screen_char(10, 5), ' ');
    EXPECT_EQ(screen_attr(10, 5), 0x07);
    EXPECT_EQ(screen_char(79, 24), ' ');
    EXPECT_EQ(video(0x0300).dx, 0x0000);
    EXPECT_EQ(video(0x0300).cx, 0x0607);
    EXPECT_EQ(pc::vga_attr_register(0x10), 0x0C) << "blink on again, as after any mode set";
    EXPECT_TRUE(pc::vga_display_enabled());
    EXPECT_TRUE(pc::vga_screen_touched());
}

TEST_F(Vga, SetModeWithBit7KeepsTheTextAndAGraphicsModeIsRefused) {
    test_support::screen_put(0, 0, "keep", 0x4F);
    // 0x83 is mode 3 with bit 7 set, which asks for the screen not to be cleared.
    EXPECT_EQ(video(0x0083).ah(), 0);
    EXPECT_EQ(screen_char(0, 0), 'k');
    EXPECT_EQ(video(0x0013).ah(), 1) << "no graphics modes here";
    EXPECT_EQ(pc::vga_mode(), 3);
    EXPECT_EQ(screen_attr(0, 0), 0x4F);
}

TEST_F(Vga, CursorPositionAndShapeRoundTripWithTheOffBit) {
    video(0x0200, 0, 0, 0x1734);  // row 23, column 52
    Regs r = video(0x0300);
    EXPECT_EQ(r.dh(), 23);
    EXPECT_EQ(r.dl(), 52);
    EXPECT_EQ(bda_word(0x50), 0x1734);
    EXPECT_TRUE(pc::vga_cursor().visible);

    struct Case {
        uint16_t shape;
        bool visible;
    };
    // Bit 5 of the high byte switches the cursor off: 0x26 and 0x20 have it, 0x06 and 0x00 do not.
    // The shape must read back with that bit intact.
    for (Case c :
         {Case{0x2607, false}, Case{0x0607, true}, Case{0x2000, false}, Case{0x000F, true}}) {
        video(0x0100, 0, c.shape);
        EXPECT_EQ(video(0x0300).cx, c.shape) << std::hex << c.shape;
        EXPECT_EQ(bda_word(0x60), c.shape);
        EXPECT_EQ(pc::vga_cursor().visible, c.visible) << std::hex << c.shape;
    }
    // Makes the shape visible first, so that only the position can hide the cursor in the next
    // check.
    video(0x0100, 0, 0x0607);
    video(0x0200, 0, 0, 0x1900);  // row 25: below the screen
    EXPECT_FALSE(pc::vga_cursor().visible);
}

TEST_F(Vga, WriteCharAttrRunsOnFromTheCursorWhichStays) {
    video(0x0200, 0, 0, 0x024E);  // row 2, column 78
    // Character 0xCD, attribute 0x1F, five cells: two fit on row 2 and three go on to row 3.
    video(0x09CD, 0x001F, 5);
    for (int x : {78, 79}) {
        EXPECT_EQ(screen_char(x, 2), 0xCD);
        EXPECT_EQ(screen_attr(x, 2), 0x1F);
    }
    for (int x : {0, 1, 2})
        EXPECT_EQ(screen_char(x, 3), 0xCD) << "continues on the next row";
    EXPECT_EQ(screen_char(3, 3), ' ');
    EXPECT_EQ(video(0x0300).dx, 0x024E) << "the cursor does not move";

    Regs read = video(0x0800);
    EXPECT_EQ(read.al(), 0xCD);
    EXPECT_EQ(read.ah(), 0x1F);

    video(0x0200, 0, 0, 0x184F);  // the last cell: the run ends with the page
    video(0x09DB, 0x0070, 100);
    EXPECT_EQ(screen_char(79, 24), 0xDB);
    // 80 * 25 * 2 is 4000, the first byte after the last visible cell; a run of 100 from that cell
    // must not reach it.
    EXPECT_EQ(*memory_at(0xB800, 4000), 0x20) << "page 1 untouched";
}

TEST_F(Vga, ScrollUpMovesTheWindowAndBlanksWithTheGivenAttribute) {
    for (int y = 0; y < 25; ++y)
        test_support::screen_put(0, y, std::string(80, 'a' + y % 26), 0x07);
    // Row y is filled with the letter 'a' + y, so after one line up row 2 of the window shows the
    // 'd' of row 3, row 4 shows the 'f' of row 5, and row 5 is the blank one.
    video(0x0601, 0x4E00, 0x0205, 0x0509);  // rows 2..5, columns 5..9, one line
    EXPECT_EQ(screen_char(5, 2), 'd');
    EXPECT_EQ(screen_char(9, 4), 'f');
    EXPECT_EQ(screen_char(5, 5), ' ');
    EXPECT_EQ(screen_attr(5, 5), 0x4E);
    EXPECT_EQ(screen_char(4, 2), 'c') << "left of the window";
    EXPECT_EQ(screen_char(10, 2), 'c') << "right of the window";
    EXPECT_EQ(screen_char(5, 6), 'g') << "below the window";

    video(0x0600, 0x1700, 0x0000, 0x184F);  // AL = 0: the whole screen blank
    for (int y : {0, 12, 24}) {
        EXPECT_EQ(test_support::screen_row(y), std::string(80, ' '));
        EXPECT_EQ(screen_attr(40, y), 0x17);
    }
}

TEST_F(Vga, UserFontGoesIntoItsBlockUntilTheNextModeSet) {
    std::vector<uint8_t> font(256 * 16);
    for (size_t i = 0; i < font.size(); ++i)
        font[i] = static_cast<uint8_t>(i * 7);
    Regs r;
    r.ax = 0x1100;
    r.bx = 0x1000;  // 16 bytes a glyph, block 0
    r.cx = 256;
    r.dx = 0;
    // The glyphs are passed by pointer, so font must stay alive during the call.
    r.buffer = font.data();
    cpu_int(0x10, r);
    EXPECT_TRUE(pc::vga_font_loaded(0));
    for (int c : {0, 0xC9, 0xDB, 255}) {
        const uint8_t* glyph = pc::vga_font_glyph(0, c);
        for (int row = 0; row < 16; ++row)
            EXPECT_EQ(glyph[row], font[c * 16 + row]) << c;
        // Each glyph has room for 32 rows, and a font of 16 bytes a glyph fills only the first
        // half.
        EXPECT_EQ(glyph[16], 0) << "rows 16..31 stay empty";
    }
    video(0x0003);
    EXPECT_FALSE(pc::vga_font_loaded(0)) << "a mode set puts the adapter's font back";
}

TEST_F(Vga, DisplayCombinationCodeFollowsTheMachine) {
    struct Case {
        pc::Display display;
        uint8_t al, bl;
        uint8_t mode;
    };
    // AL returns 0x1A where the service exists. With no display it returns 0 and the machine still
    // reports mode 3, while the monochrome adapter starts in mode 7.
    const Case cases[] = {{pc::Display::colour_vga, 0x1A, 8, 3},
                          {pc::Display::mono_vga, 0x1A, 7, 7},
                          {pc::Display::none, 0x00, 0, 3}};
    for (const Case& c : cases) {
        pc::MachineOptions options;
        options.display = c.display;
        pc::machine_reset(options);
        Regs r = video(0x1A00, 0x0000);
        EXPECT_EQ(r.al(), c.al) << static_cast<int>(c.display);
        EXPECT_EQ(r.bl(), c.bl) << static_cast<int>(c.display);
        EXPECT_EQ(r.bh(), 0);
        EXPECT_EQ(pc::vga_mode(), c.mode);
    }
}

TEST_F(Vga, AttributeControllerFlipFlopAlternatesIndexAndData) {
    port_in(0x3DA);
    port_out(0x3C0, 0x31);  // index 0x11 with the display on
    port_out(0x3C0, 0x05);  // data
    // The data write has turned the flip-flop back to index, so pairs can follow each other
    // without a reset.
    port_out(0x3C0, 0x33);  // index again without a 0x3DA read
    port_out(0x3C0, 0x09);
    EXPECT_EQ(pc::vga_attr_register(0x11), 0x05);
    EXPECT_EQ(pc::vga_attr_register(0x13), 0x09);
    EXPECT_EQ(port_in(0x3C0), 0x33) << "0x3C0 reads back the index";

    port_out(0x3C0, 0x12);  // an index
    port_in(0x3DA);         // resets: the next write is an index again
    // Had the read of 0x3DA not reset the flip-flop, this value would have gone into register 0x12
    // as data. It is taken as index 0x14 with the display on.
    port_out(0x3C0, 0x34);
    port_out(0x3C0, 0x0A);
    EXPECT_EQ(pc::vga_attr_register(0x12), 0x0F) << "untouched";
    EXPECT_EQ(pc::vga_attr_register(0x14), 0x0A);
}

TEST_F(Vga, BrightBackgroundSequenceClearsBlinkAndLeavesTheDisplayOn) {
    const uint8_t start = attr_read(0x10);
    EXPECT_EQ(start, 0x0C);
    EXPECT_TRUE(pc::vga_display_enabled()) << "attr_reg_read ends with the display on";
    port_in(0x3DA);
    port_out(0x3C0, 0x00);  // blank
    EXPECT_FALSE(pc::vga_display_enabled());
    // Clears bit 3, blink: 0x0C becomes 0x04. The index 0x10 has no bit 5, so the display stays
    // blank through this step.
    attr_write(0x10, start & 0xF7);
    EXPECT_FALSE(pc::vga_display_enabled()) << "blank until unblanked";
    port_in(0x3DA);
    port_out(0x3C0, 0x20);  // unblank
    EXPECT_TRUE(pc::vga_display_enabled());
    EXPECT_EQ(pc::vga_attr_register(0x10), 0x04);
    EXPECT_FALSE(pc::vga_blink_enabled());
    EXPECT_EQ(attr_read(0x10), 0x04);
}

TEST_F(Vga, PaletteRegistersTakeWritesOnlyWhileTheDisplayIsOffThem) {
    // 0x26 is index 6 plus bit 5. With that bit set the display is using the palette, and the
    // write is lost.
    attr_write(0x26, 0x3F);  // palette 6 with PAS set: ignored
    EXPECT_EQ(pc::vga_attr_register(6), 0x14);
    attr_write(0x06, 0x3F);
    EXPECT_EQ(pc::vga_attr_register(6), 0x3F);
}

TEST_F(Vga, InputStatusShowsVerticalRetraceOncePerFrame) {
    // Each port access costs a microsecond of machine time: a frame of 70 Hz is 14,268 reads.
    int first = -1, last = -1, frames = 0;
    bool before = false;
    for (int i = 0; i < 30000; ++i) {
        const bool retrace = (port_in(0x3DA) & 0x08) != 0;
        // Counts only the rise of the bit, since retrace lasts for many reads.
        if (retrace && !before) {
            ++frames;
            if (first < 0) first = i;
            last = i;
        }
        before = retrace;
    }
    // 30,000 reads are about 30 ms, a little more than two frames of 14.268 ms.
    EXPECT_EQ(frames, 2);
    EXPECT_NEAR(last - first, 14268, 10);
}

TEST_F(Vga, ReadingServicesLeaveTheScreenUntouched) {
    video(0x0F00);
    video(0x0300);
    video(0x0800);
    video(0x1A00);
    attr_read(0x10);
    EXPECT_TRUE(pc::vga_screen_touched()) << "attr_read's unblank is a write";
    // A new reset clears the touched mark that attr_read has just set, so the same services can be
    // tried without it.
    pc::machine_reset(pc::MachineOptions{});
    video(0x0F00);
    video(0x0300);
    video(0x0800);
    video(0x1A00);
    EXPECT_FALSE(pc::vga_screen_touched());
    // Setting the cursor's shape counts as touching the screen though no character changes.
    video(0x0100, 0, 0x2607);
    EXPECT_TRUE(pc::vga_screen_touched());
}

}  // namespace
