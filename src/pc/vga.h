// The VGA of the emulated PC as the host displays and the tests see it: the text memory of the
// active page, the hardware cursor, the attribute controller and the font blocks. The program
// reaches the same adapter through INT 10h, the ports 0x3C0, 0x3C1 and 0x3DA and the memory at
// B800:0000; nothing here changes what it sees.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

// Text mode geometry: every text mode of this adapter is 80 x 25, two bytes a cell (character,
// attribute), pages of 4 KiB from B800:0000 (modes 3 and 7 alike: the monochrome adapter keeps its
// text at B800 too, so the program's direct writes land where the display reads).
constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr int TEXT_CELLS = TEXT_COLUMNS * TEXT_ROWS;
constexpr uint16_t TEXT_SEGMENT = 0xB800;
constexpr uint16_t TEXT_PAGE_BYTES = 0x1000;
constexpr int TEXT_PAGES = 8;

// Attribute controller registers (index 0x00..0x14).
constexpr int ATTR_REGISTERS = 0x15;
constexpr uint8_t ATTR_MODE_CONTROL = 0x10;
constexpr uint8_t ATTR_MODE_BLINK = 0x08;  // set: attribute bit 7 blinks; clear: bright background
constexpr uint8_t ATTR_INDEX_PAS = 0x20;   // palette address source: set shows the picture

// Font memory: eight blocks of 256 glyphs, 32 bytes reserved per glyph as on the VGA.
constexpr int FONT_BLOCKS = 8;
constexpr int FONT_GLYPH_BYTES = 32;

// The cells of the active page, TEXT_CELLS pairs of (character, attribute).
const uint8_t* vga_text();

struct VgaCursor {
    int column, row;
    bool visible;  // start line bit 5 clear, and the position on the screen
    uint8_t start_line, end_line;
};
VgaCursor vga_cursor();

uint8_t vga_mode();
// Attribute bit 7 blinks (mode control bit 3 set) instead of selecting a bright background.
bool vga_blink_enabled();
// The display shows the picture (palette address source set); clear while the program blanks it.
bool vga_display_enabled();
uint8_t vga_attr_register(int index);

// True once the program has changed the screen through the video BIOS or the attribute controller
// (set mode, cursor, scroll, write, font, a register write). Reading the mode, the cursor or a cell
// does not count.
bool vga_screen_touched();
// Calls hook at the program's first such change, before the change is made (the terminal display
// takes the terminal over then, or ends the process when it cannot). A new machine has none.
void vga_first_touch_hook(std::function<void()> hook);

// Called right before a mode set (INT 10h AH=00h) changes the screen, with the screen as it was
// (the screen log keeps the program's last screen so); one hook, empty for none.
void vga_mode_set_hook_set(std::function<void()> hook);

// Glyph c of block (FONT_GLYPH_BYTES bytes, top row first) and whether the block holds a font the
// program loaded (false: the adapter's own font, which a mode set puts back).
const uint8_t* vga_font_glyph(int block, int c);
bool vga_font_loaded(int block);

}  // namespace pc
