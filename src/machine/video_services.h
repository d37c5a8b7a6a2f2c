// The video adapter below the screen toolkit: the Windows and VGA tests of the start-up, the screen
// metrics kept by the BIOS, the video mode, the hardware cursor, one character written through the
// BIOS, the attribute controller (blank, unblank, bright backgrounds) and the program's own font.
// Every BIOS call is INT 10h; calls that take a display page pass screen_metrics.active_page in BH.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/platform.h"

// What the BIOS says about the screen, read by screen_metrics_read (and again after a mode change).
struct ScreenMetrics {
    uint16_t columns;           // word at 0040:004A
    uint16_t rows;              // byte at 0040:0084, plus 1
    uint16_t last_column;       // columns - 1
    uint16_t last_row;          // rows - 1: the row of the status line
    uint16_t active_page;       // byte at 0040:0062
    uint16_t cursor_attribute;  // attribute under the cursor when the metrics were read
    uint16_t cursor_shape;      // start line (high byte) and end line (low byte) of the cursor then
};

extern ScreenMetrics screen_metrics;

// The value last given to cursor_show; 0 (not shown) until the first call. Boxes and menus read it
// before they hide the cursor and give it back to cursor_show afterwards.
extern uint16_t cursor_visible;

// 256 glyphs of 8 x 16 pixels in code page 437 order, 16 bytes a glyph from the top row down, bit 7
// the leftmost pixel.
constexpr size_t PROGRAM_FONT_GLYPHS = 256;
constexpr size_t PROGRAM_FONT_HEIGHT = 16;
constexpr size_t PROGRAM_FONT_SIZE = PROGRAM_FONT_GLYPHS * PROGRAM_FONT_HEIGHT;
extern const std::array<uint8_t, PROGRAM_FONT_SIZE> PROGRAM_FONT;

// 0 when Windows is not running; else its code: 2 standard or 3 enhanced mode as the 3.1 test
// answers, 0xFFFF for an enhanced mode that does not answer that test.
uint16_t windows_running();

// 1 when a VGA is the active display, with *colour 1 for a colour display and 0 for a monochrome
// one; 0 without a VGA (*colour 0).
int vga_present(uint16_t* colour);

// Fills screen_metrics from the BIOS data area and the cursor as it is now; returns 1.
int screen_metrics_read();

// The current video mode.
uint8_t video_get_mode();
// Sets a video mode; 1 when the BIOS reports success, else 0.
int video_set_mode(uint8_t mode);

// Column and row of the hardware cursor on the active page, from 0.
uint16_t cursor_column();
uint16_t cursor_row();

// Moves the cursor. A column past the last is taken back by one screen width; a row below the last
// scrolls the screen up until that row would be the last one, and the cursor goes there. Returns 1.
int cursor_place(uint16_t column, uint16_t row);

// Hides (0) or shows (any other value) the cursor, keeping its scan lines; records cursor_visible.
void cursor_show(uint16_t visible);

// Gives the cursor new scan lines (start line high byte, end line low byte); a hidden cursor stays
// hidden.
void cursor_shape_set(uint16_t shape);

// Writes one cell at the cursor through the BIOS; the cursor does not move.
void char_write_at_cursor(uint8_t character, uint8_t attribute);

// Attribute controller. attr_reg_read leaves the display on; attr_reg_write leaves it blank until
// video_unblank, so callers pair them without drawing in between.
uint8_t attr_reg_read(uint8_t index);
void attr_reg_write(uint8_t index, uint8_t value);
void video_blank();
void video_unblank();

// The attribute mode control register and its blink bit: set, attribute bit 7 blinks the
// character; clear, it selects backgrounds 8 to 15.
constexpr uint8_t ATTR_MODE_CONTROL = 0x10;
constexpr uint8_t ATTR_MODE_BLINK = 0x08;

// One video BIOS call (INT 10h) with these registers; the registers as the BIOS left them.
Regs video_bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);

// Video BIOS functions (AH).
constexpr uint8_t VIDEO_SET_MODE = 0x00;
constexpr uint8_t VIDEO_CURSOR_SHAPE = 0x01;
constexpr uint8_t VIDEO_CURSOR_SET = 0x02;
constexpr uint8_t VIDEO_CURSOR_READ = 0x03;
constexpr uint8_t VIDEO_SCROLL_UP = 0x06;
constexpr uint8_t VIDEO_CELL_READ = 0x08;
constexpr uint8_t VIDEO_CELL_WRITE = 0x09;
constexpr uint8_t VIDEO_MODE_READ = 0x0F;

// Loads PROGRAM_FONT into character block 0.
void font_load();

// Puts screen_metrics and cursor_visible back to their start values.
void video_services_reset();
