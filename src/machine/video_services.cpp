// The video adapter through the video BIOS, the BIOS data area and the attribute controller ports.
#include "machine/video_services.h"

#include "machine/platform.h"

ScreenMetrics screen_metrics;
uint16_t cursor_visible = 0;

namespace {

constexpr uint8_t INT_VIDEO = 0x10;
constexpr uint8_t INT_MULTIPLEX = 0x2F;

constexpr uint16_t VIDEO_FONT_LOAD = 0x1100;     // AX: user font, geometry kept
constexpr uint16_t VIDEO_DISPLAY_CODE = 0x1A00;  // AX: read display combination code

// Display combination codes of a VGA.
constexpr uint8_t DISPLAY_VGA_MONO = 7;
constexpr uint8_t DISPLAY_VGA_COLOUR = 8;

// Windows presence tests on the multiplex interrupt.
constexpr uint16_t WINDOWS_VERSION_TEST = 0x160A;
constexpr uint16_t WINDOWS_ENHANCED_TEST = 0x1600;
constexpr uint16_t WINDOWS_UNANSWERED = 0xFFFF;

// BIOS data area.
constexpr uint16_t BDA_SEGMENT = 0x40;
constexpr uint16_t BDA_COLUMNS = 0x4A;      // word
constexpr uint16_t BDA_ACTIVE_PAGE = 0x62;  // byte
constexpr uint16_t BDA_LAST_ROW = 0x84;     // byte: rows - 1

// Attribute controller. Reading the input status register resets the index/data flip-flop; an
// index byte with PALETTE_ON set lets the display show the picture.
constexpr uint16_t PORT_INPUT_STATUS = 0x3DA;
constexpr uint16_t PORT_ATTR_WRITE = 0x3C0;
constexpr uint16_t PORT_ATTR_READ = 0x3C1;
constexpr uint8_t ATTR_PALETTE_ON = 0x20;

// Cursor start line bit 5: the cursor is off.
constexpr uint8_t CURSOR_OFF = 0x20;
// The top three bits of the start and end lines, kept when only the scan lines change.
constexpr uint16_t CURSOR_SHAPE_KEPT = 0xE0E0;

uint8_t page() {
    return static_cast<uint8_t>(screen_metrics.active_page);
}

Regs cursor_read() {
    return video_bios(Regs::pair(VIDEO_CURSOR_READ, 0), Regs::pair(page(), 0));
}

uint16_t multiplex_call(uint16_t ax, uint16_t* cx) {
    Regs regs;
    regs.ax = ax;
    cpu_int(INT_MULTIPLEX, regs);
    *cx = regs.cx;
    return regs.ax;
}

void attr_flip_flop_reset() {
    port_in(PORT_INPUT_STATUS);
}

// Scrolls the whole screen up by count lines in the attribute found under the cursor; a count of
// the screen's height or more blanks it (the BIOS blanks the window for a count of 0).
void screen_scroll_up(uint16_t count) {
    if (count >= screen_metrics.rows) count = 0;
    video_bios(Regs::pair(VIDEO_SCROLL_UP, static_cast<uint8_t>(count)),
               Regs::pair(static_cast<uint8_t>(screen_metrics.cursor_attribute), 0), 0,
               Regs::pair(static_cast<uint8_t>(screen_metrics.last_row),
                          static_cast<uint8_t>(screen_metrics.last_column)));
}

}  // namespace

Regs video_bios(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    Regs regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    cpu_int(INT_VIDEO, regs);
    return regs;
}

uint16_t windows_running() {
    uint16_t cx = 0;
    if (multiplex_call(WINDOWS_VERSION_TEST, &cx) == 0) return cx;
    uint8_t al = static_cast<uint8_t>(multiplex_call(WINDOWS_ENHANCED_TEST, &cx));
    if (al == 0x00 || al == 0x80) return 0;
    return WINDOWS_UNANSWERED;
}

int vga_present(uint16_t* colour) {
    Regs regs = video_bios(VIDEO_DISPLAY_CODE, 0);
    uint8_t code = regs.bl();
    *colour = code == DISPLAY_VGA_COLOUR ? 1 : 0;
    return code == DISPLAY_VGA_MONO || code == DISPLAY_VGA_COLOUR ? 1 : 0;
}

int screen_metrics_read() {
    const uint8_t* columns = memory_at(BDA_SEGMENT, BDA_COLUMNS);
    screen_metrics.columns = static_cast<uint16_t>(columns[0] | columns[1] << 8);
    screen_metrics.rows = static_cast<uint16_t>(*memory_at(BDA_SEGMENT, BDA_LAST_ROW) + 1);
    screen_metrics.active_page = *memory_at(BDA_SEGMENT, BDA_ACTIVE_PAGE);
    screen_metrics.cursor_attribute =
        video_bios(Regs::pair(VIDEO_CELL_READ, 0), Regs::pair(page(), 0)).ah();
    screen_metrics.cursor_shape = cursor_read().cx;
    screen_metrics.last_column = static_cast<uint16_t>(screen_metrics.columns - 1);
    screen_metrics.last_row = static_cast<uint16_t>(screen_metrics.rows - 1);
    return 1;
}

uint8_t video_get_mode() {
    return video_bios(Regs::pair(VIDEO_MODE_READ, 0)).al();
}

int video_set_mode(uint8_t mode) {
    return video_bios(Regs::pair(VIDEO_SET_MODE, mode)).ah() == 0 ? 1 : 0;
}

uint16_t cursor_column() {
    return cursor_read().dl();
}

uint16_t cursor_row() {
    return cursor_read().dh();
}

int cursor_place(uint16_t column, uint16_t row) {
    if (column > screen_metrics.last_column) {
        column = static_cast<uint16_t>(column - screen_metrics.columns);
    }
    if (row > screen_metrics.last_row) {
        // A position kept from a taller screen: bring its row up to the last one, as a terminal
        // would, so the cursor ends on the screen.
        screen_scroll_up(static_cast<uint16_t>(row - screen_metrics.last_row));
        row = screen_metrics.last_row;
    }
    video_bios(Regs::pair(VIDEO_CURSOR_SET, 0), Regs::pair(page(), 0), 0,
               Regs::pair(static_cast<uint8_t>(row), static_cast<uint8_t>(column)));
    return 1;
}

void cursor_show(uint16_t visible) {
    Regs now = cursor_read();
    uint8_t start = now.ch();
    if (visible == 0) {
        start = static_cast<uint8_t>(start | CURSOR_OFF);
    } else {
        start = static_cast<uint8_t>(start & ~CURSOR_OFF);
    }
    video_bios(Regs::pair(VIDEO_CURSOR_SHAPE, 0), 0, Regs::pair(start, now.cl()));
    cursor_visible = visible;
}

void cursor_shape_set(uint16_t shape) {
    uint16_t kept = static_cast<uint16_t>(cursor_read().cx & CURSOR_SHAPE_KEPT);
    video_bios(Regs::pair(VIDEO_CURSOR_SHAPE, 0), 0, static_cast<uint16_t>(shape | kept));
}

void char_write_at_cursor(uint8_t character, uint8_t attribute) {
    video_bios(Regs::pair(VIDEO_CELL_WRITE, character), Regs::pair(page(), attribute), 1);
}

uint8_t attr_reg_read(uint8_t index) {
    attr_flip_flop_reset();
    port_out(PORT_ATTR_WRITE, index);
    uint8_t value = port_in(PORT_ATTR_READ);
    video_unblank();
    return value;
}

void attr_reg_write(uint8_t index, uint8_t value) {
    attr_flip_flop_reset();
    port_out(PORT_ATTR_WRITE, index);
    port_out(PORT_ATTR_WRITE, value);
}

void video_blank() {
    attr_flip_flop_reset();
    port_out(PORT_ATTR_WRITE, 0x00);
}

void video_unblank() {
    attr_flip_flop_reset();
    port_out(PORT_ATTR_WRITE, ATTR_PALETTE_ON);
}

void font_load() {
    Regs regs;
    regs.ax = VIDEO_FONT_LOAD;
    regs.bx = Regs::pair(PROGRAM_FONT_HEIGHT, 0);  // bytes a glyph; block 0
    regs.cx = PROGRAM_FONT_GLYPHS;
    regs.dx = 0;  // first character code
    regs.bp = 0;
    regs.buffer = PROGRAM_FONT.data();
    cpu_int(INT_VIDEO, regs);
}

void video_services_reset() {
    screen_metrics = ScreenMetrics{};
    cursor_visible = 0;
}
