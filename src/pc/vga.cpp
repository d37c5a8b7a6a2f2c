// The VGA in its text modes: the text memory at B800:0000, the video BIOS (INT 10h) with its data
// area fields at segment 0x40, the attribute controller at 0x3C0/0x3C1 with the flip-flop that
// reading 0x3DA resets, and the font memory.
//
// Modes 2, 3 and 7 are 80 x 25 text; the colour and the monochrome adapter both keep their text at
// B800 (see vga.h). Graphics and 40-column modes are refused with AH = 1 and change nothing.
#include "pc/vga.h"
#include "pc/machine.h"

#include <array>
#include <cstring>
#include <functional>

#include "pc/internal/devices.h"

namespace pc {
namespace {

// BIOS data area (segment 0x40), video fields.
constexpr uint16_t BDA_SEGMENT = 0x40;
constexpr uint16_t BDA_MODE = 0x49;          // byte: current mode
constexpr uint16_t BDA_COLUMNS = 0x4A;       // word: columns
constexpr uint16_t BDA_PAGE_SIZE = 0x4C;     // word: bytes a page
constexpr uint16_t BDA_PAGE_START = 0x4E;    // word: offset of the active page
constexpr uint16_t BDA_CURSOR_POS = 0x50;    // 8 words: column (low), row (high) per page
constexpr uint16_t BDA_CURSOR_TYPE = 0x60;   // word: end line (low), start line (high)
constexpr uint16_t BDA_ACTIVE_PAGE = 0x62;   // byte
constexpr uint16_t BDA_CRTC_BASE = 0x63;     // word: 0x3D4 colour, 0x3B4 monochrome
constexpr uint16_t BDA_ROWS_MINUS_1 = 0x84;  // byte
constexpr uint16_t BDA_CHAR_HEIGHT = 0x85;   // word: scan lines a character

constexpr uint8_t CURSOR_OFF = 0x20;  // start line bit 5
constexpr uint8_t MODE_NO_CLEAR = 0x80;
constexpr uint16_t TEXT_CLEAR_BYTES = TEXT_PAGE_BYTES * TEXT_PAGES;
constexpr uint8_t BLANK_ATTRIBUTE = 0x07;

// Display combination codes (INT 10h AX=1A00h, BL).
constexpr uint8_t DCC_MONO_VGA = 0x07;
constexpr uint8_t DCC_COLOUR_VGA = 0x08;

// Input status register 1 (0x3DA): bit 0 the display is not drawing (retrace), bit 3 vertical
// retrace. Timed as a 70 Hz text mode: 449 lines of 31.778 us, 400 of them visible.
constexpr uint8_t STATUS_NOT_DRAWING = 0x01;
constexpr uint8_t STATUS_VERTICAL_RETRACE = 0x08;
constexpr Time LINE_NANOS = 31778;
constexpr Time LINE_ACTIVE_NANOS = 25422;
constexpr Time FRAME_LINES = 449;
constexpr Time VISIBLE_LINES = 400;
constexpr Time RETRACE_FIRST_LINE = 412, RETRACE_LINES = 2;

struct VgaState {
    std::array<uint8_t, ATTR_REGISTERS> attr{};
    uint8_t attr_index = ATTR_INDEX_PAS;  // index byte with its palette address source bit
    bool attr_expect_data = false;        // the flip-flop: next 0x3C0 write is data
    bool touched = false;
    std::function<void()> first_touch;  // the host display's, told before the first change
    std::array<std::array<uint8_t, 256 * FONT_GLYPH_BYTES>, FONT_BLOCKS> font{};
    std::array<bool, FONT_BLOCKS> font_loaded{};
    bool dcc_supported = true;
    uint8_t dcc = DCC_COLOUR_VGA;
};
VgaState vga;
std::function<void()> mode_set_hook;  // kept over resets: its owner checks its own state

uint8_t* bda(uint16_t offset) {
    return memory_at(BDA_SEGMENT, offset);
}
uint16_t bda_word(uint16_t offset) {
    const uint8_t* p = bda(offset);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void bda_word_set(uint16_t offset, uint16_t value) {
    uint8_t* p = bda(offset);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

uint8_t* page_text(uint8_t page) {
    return memory_at(TEXT_SEGMENT, static_cast<uint16_t>((page & 7) * TEXT_PAGE_BYTES));
}
uint16_t cursor_of(uint8_t page) {
    return bda_word(BDA_CURSOR_POS + 2 * (page & 7));
}
// Cell index of a page's cursor; TEXT_CELLS when the cursor is off the screen.
int cursor_cell(uint8_t page) {
    const uint16_t pos = cursor_of(page);
    const int column = pos & 0xFF, row = pos >> 8;
    if (column >= TEXT_COLUMNS || row >= TEXT_ROWS) return TEXT_CELLS;
    return row * TEXT_COLUMNS + column;
}

bool text_mode(uint8_t mode) {
    return mode == 2 || mode == 3 || mode == 7;
}

void attr_defaults(uint8_t mode) {
    static constexpr std::array<uint8_t, 16> COLOUR_PALETTE = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                                               0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B,
                                                               0x3C, 0x3D, 0x3E, 0x3F};
    static constexpr std::array<uint8_t, 16> MONO_PALETTE = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08,
                                                             0x08, 0x08, 0x10, 0x18, 0x18, 0x18,
                                                             0x18, 0x18, 0x18, 0x18};
    const bool mono = mode == 7;
    std::memcpy(vga.attr.data(), mono ? MONO_PALETTE.data() : COLOUR_PALETTE.data(), 16);
    // Mode control: 0x08 blink, 0x04 line graphics (9th column of box glyphs), 0x02 monochrome.
    vga.attr[ATTR_MODE_CONTROL] = mono ? 0x0E : 0x0C;
    vga.attr[0x11] = 0x00;  // overscan colour
    vga.attr[0x12] = 0x0F;  // colour plane enable
    vga.attr[0x13] = 0x08;  // horizontal panning of 9-dot text
    vga.attr[0x14] = 0x00;  // colour select
    vga.attr_index = ATTR_INDEX_PAS;
    vga.attr_expect_data = false;
}

void mode_set(uint8_t mode, bool clear) {
    *bda(BDA_MODE) = mode;
    bda_word_set(BDA_COLUMNS, TEXT_COLUMNS);
    bda_word_set(BDA_PAGE_SIZE, TEXT_PAGE_BYTES);
    bda_word_set(BDA_PAGE_START, 0);
    for (int page = 0; page < TEXT_PAGES; ++page)
        bda_word_set(BDA_CURSOR_POS + 2 * page, 0);
    bda_word_set(BDA_CURSOR_TYPE, mode == 7 ? 0x0B0C : 0x0607);
    *bda(BDA_ACTIVE_PAGE) = 0;
    bda_word_set(BDA_CRTC_BASE, mode == 7 ? 0x3B4 : 0x3D4);
    *bda(BDA_ROWS_MINUS_1) = TEXT_ROWS - 1;
    bda_word_set(BDA_CHAR_HEIGHT, 16);
    if (clear) {
        uint8_t* text = page_text(0);
        for (int i = 0; i < TEXT_CLEAR_BYTES; i += 2) {
            text[i] = ' ';
            text[i + 1] = BLANK_ATTRIBUTE;
        }
    }
    attr_defaults(mode);
    // A mode set loads the adapter's own font into block 0 again.
    vga.font[0].fill(0);
    vga.font_loaded[0] = false;
}

// The program changes the screen: the first time, the host display is told before the change.
void touch() {
    if (vga.touched) return;
    vga.touched = true;
    if (vga.first_touch) vga.first_touch();
}

// ---- INT 10h services, one per AH

void set_mode(Regs& r) {
    const uint8_t mode = r.al() & ~MODE_NO_CLEAR;
    if (!text_mode(mode)) {
        r.ax = Regs::pair(0x01, r.al());
        return;
    }
    touch();
    if (mode_set_hook) mode_set_hook();
    mode_set(mode, (r.al() & MODE_NO_CLEAR) == 0);
    r.ax = Regs::pair(0x00, r.al());
}

void set_cursor_shape(Regs& r) {
    touch();
    bda_word_set(BDA_CURSOR_TYPE, r.cx);
}

void set_cursor_position(Regs& r) {
    touch();
    bda_word_set(BDA_CURSOR_POS + 2 * (r.bh() & 7), r.dx);
}

void read_cursor(Regs& r) {
    r.cx = bda_word(BDA_CURSOR_TYPE);
    r.dx = cursor_of(r.bh());
}

// AL lines up (0: blank the window), BH attribute of the new lines, CH/CL top left row/column,
// DH/DL bottom right, on the active page; a corner beyond the screen is taken at its edge.
void scroll_up(Regs& r) {
    touch();
    const int top = r.ch(), left = r.cl();
    const int bottom = r.dh() < TEXT_ROWS ? r.dh() : TEXT_ROWS - 1;
    const int right = r.dl() < TEXT_COLUMNS ? r.dl() : TEXT_COLUMNS - 1;
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    const int lines = (r.al() == 0 || r.al() > height) ? height : r.al();
    uint8_t* text = page_text(*bda(BDA_ACTIVE_PAGE));
    const size_t width_bytes = static_cast<size_t>(right - left + 1) * 2;
    for (int row = top; row <= bottom; ++row) {
        uint8_t* to = text + (row * TEXT_COLUMNS + left) * 2;
        if (row + lines <= bottom) {
            std::memmove(to, text + ((row + lines) * TEXT_COLUMNS + left) * 2, width_bytes);
            continue;
        }
        for (size_t i = 0; i < width_bytes; i += 2) {
            to[i] = ' ';
            to[i + 1] = r.bh();
        }
    }
}

void read_char_attr(Regs& r) {
    const int cell = cursor_cell(r.bh());
    if (cell == TEXT_CELLS) {
        r.ax = 0;
        return;
    }
    const uint8_t* p = page_text(r.bh()) + cell * 2;
    r.ax = Regs::pair(p[1], p[0]);
}

// AL character, BL attribute, CX count from the cursor of page BH onward, row after row; the
// cursor stays. The run ends at the end of the page.
void write_char_attr(Regs& r) {
    touch();
    uint8_t* text = page_text(r.bh());
    for (int cell = cursor_cell(r.bh()), n = 0; cell < TEXT_CELLS && n < r.cx; ++cell, ++n) {
        text[cell * 2] = r.al();
        text[cell * 2 + 1] = r.bl();
    }
}

void read_mode(Regs& r) {
    r.ax = Regs::pair(static_cast<uint8_t>(bda_word(BDA_COLUMNS)), *bda(BDA_MODE));
    r.bx = Regs::pair(*bda(BDA_ACTIVE_PAGE), r.bl());
}

// AH=11h: AL=00h/10h load a user font (ES:BP in buffer, BH bytes a glyph, BL block, CX glyphs,
// DX first code); AL=01h/02h/04h and 11h/12h/14h load the adapter's own fonts into block BL.
void character_generator(Regs& r) {
    const int block = r.bl() & (FONT_BLOCKS - 1);
    switch (r.al()) {
        case 0x00:
        case 0x10: {
            if (r.buffer == nullptr) return;
            touch();
            const int height = r.bh() == 0 ? 16 : r.bh();
            const int kept = height < FONT_GLYPH_BYTES ? height : FONT_GLYPH_BYTES;
            const auto* glyphs = static_cast<const uint8_t*>(r.buffer);
            for (int i = 0; i < r.cx && r.dx + i < 256; ++i) {
                uint8_t* to = &vga.font[block][(r.dx + i) * FONT_GLYPH_BYTES];
                std::memset(to, 0, FONT_GLYPH_BYTES);
                std::memcpy(to, glyphs + i * height, kept);
            }
            vga.font_loaded[block] = true;
            return;
        }
        case 0x01:
        case 0x02:
        case 0x04:
        case 0x11:
        case 0x12:
        case 0x14:
            touch();
            vga.font[block].fill(0);
            vga.font_loaded[block] = false;
            return;
        default:
            return;
    }
}

// AX=1A00h: AL=1Ah (supported), BL active display, BH alternate display (none). An adapter older
// than the VGA does not know the function and leaves the registers as they were.
void display_combination(Regs& r) {
    if (r.al() != 0x00 || !vga.dcc_supported) return;
    r.ax = Regs::pair(r.ah(), 0x1A);
    r.bx = Regs::pair(0x00, vga.dcc);
}

// ---- Attribute controller ports

uint8_t input_status() {
    vga.attr_expect_data = false;
    const Time in_frame = now() % (LINE_NANOS * FRAME_LINES);
    const Time line = in_frame / LINE_NANOS;
    uint8_t status = 0;
    if (line >= VISIBLE_LINES || in_frame % LINE_NANOS >= LINE_ACTIVE_NANOS)
        status |= STATUS_NOT_DRAWING;
    if (line >= RETRACE_FIRST_LINE && line < RETRACE_FIRST_LINE + RETRACE_LINES)
        status |= STATUS_VERTICAL_RETRACE;
    return status;
}

void attr_write(uint8_t value) {
    touch();
    if (!vga.attr_expect_data) {
        vga.attr_index = value & 0x3F;
        vga.attr_expect_data = true;
        return;
    }
    vga.attr_expect_data = false;
    const int index = vga.attr_index & 0x1F;
    // The palette registers take writes only while the display is off them (PAS clear).
    if (index < 0x10 && (vga.attr_index & ATTR_INDEX_PAS) != 0) return;
    if (index < ATTR_REGISTERS) vga.attr[index] = value;
}

uint8_t attr_read(uint16_t port) {
    if (port == 0x3C0) return vga.attr_index;
    const int index = vga.attr_index & 0x1F;
    return index < ATTR_REGISTERS ? vga.attr[index] : 0x00;
}

}  // namespace

void video_reset(const MachineOptions& options) {
    vga = VgaState{};
    vga.dcc_supported = options.display != Display::none;
    vga.dcc = options.display == Display::mono_vga ? DCC_MONO_VGA : DCC_COLOUR_VGA;
    mode_set(options.display == Display::mono_vga ? 7 : 3, true);

    int_service_set(0x10, 0x00, set_mode);
    int_service_set(0x10, 0x01, set_cursor_shape);
    int_service_set(0x10, 0x02, set_cursor_position);
    int_service_set(0x10, 0x03, read_cursor);
    int_service_set(0x10, 0x06, scroll_up);
    int_service_set(0x10, 0x08, read_char_attr);
    int_service_set(0x10, 0x09, write_char_attr);
    int_service_set(0x10, 0x0F, read_mode);
    int_service_set(0x10, 0x11, character_generator);
    int_service_set(0x10, 0x1A, display_combination);

    ports_map(
        0x3C0, 0x3C1, [](uint16_t port) { return attr_read(port); },
        [](uint16_t port, uint8_t value) {
            if (port == 0x3C0) attr_write(value);
        });
    ports_map(
        0x3DA, 0x3DA, [](uint16_t) { return input_status(); }, [](uint16_t, uint8_t) {});
}

const uint8_t* vga_text() {
    return memory_at(TEXT_SEGMENT, static_cast<uint16_t>(bda_word(BDA_PAGE_START)));
}

VgaCursor vga_cursor() {
    const uint8_t page = *bda(BDA_ACTIVE_PAGE);
    const uint16_t pos = cursor_of(page), type = bda_word(BDA_CURSOR_TYPE);
    VgaCursor cursor{};
    cursor.column = pos & 0xFF;
    cursor.row = pos >> 8;
    cursor.start_line = static_cast<uint8_t>(type >> 8);
    cursor.end_line = static_cast<uint8_t>(type);
    cursor.visible = (cursor.start_line & CURSOR_OFF) == 0 && cursor_cell(page) != TEXT_CELLS;
    return cursor;
}

uint8_t vga_mode() {
    return *bda(BDA_MODE);
}
bool vga_blink_enabled() {
    return (vga.attr[ATTR_MODE_CONTROL] & ATTR_MODE_BLINK) != 0;
}
bool vga_display_enabled() {
    return (vga.attr_index & ATTR_INDEX_PAS) != 0;
}
uint8_t vga_attr_register(int index) {
    return index >= 0 && index < ATTR_REGISTERS ? vga.attr[index] : 0;
}
bool vga_screen_touched() {
    return vga.touched;
}
void vga_first_touch_hook(std::function<void()> hook) {
    vga.first_touch = std::move(hook);
}

const uint8_t* vga_font_glyph(int block, int c) {
    return &vga.font[block & (FONT_BLOCKS - 1)][(c & 0xFF) * FONT_GLYPH_BYTES];
}
bool vga_font_loaded(int block) {
    return vga.font_loaded[block & (FONT_BLOCKS - 1)];
}

void vga_mode_set_hook_set(std::function<void()> hook) {
    mode_set_hook = std::move(hook);
}

}  // namespace pc
