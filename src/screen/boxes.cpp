// Boxes of aligned lines, notes, message boxes and information boxes.
#include "screen/boxes.h"

#include <cstring>

#include "machine/video_services.h"
#include "screen/colour_schemes.h"
#include "screen/draw_cursor.h"
#include "screen/screen_cells.h"
#include "screen/windows.h"

namespace {

// Draws framed boxes of text, centred on request. Arrays of texts and formatted page lines both go
// through lines_box, which measures the lines, opens the frame and places each line; box_note
// draws its single line itself. The message and information boxes choose colours and position
// first and then use text_box. This buffer holds one page line at a time, so a line from page_line
// is valid only until the next is fetched.
char line_buffer[LINE_BUFFER_SIZE];

// The look of every message and information box.
constexpr int16_t MESSAGE_FRAME = 2;
constexpr int16_t MESSAGE_SHADOW = SHADOW_DOWN_RIGHT;
constexpr uint8_t MESSAGE_SHADOW_COLOUR = 0;

// Where text_page and box_message put a centred box of lines this wide.
int page_x(int columns, int width) {
    return (columns - width - 3) / 2;
}
int message_x(int columns, int width) {
    return (columns - (width + 4)) / 2;
}

// whole and left both start at the left text column; whole shows the line as it stands, while left
// drops the two characters of its directive.
enum class Alignment { whole, left, centre, right };

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The directive a line begins with, tested in the order .l, .c, .r.
Alignment line_alignment(const char* line) {
    // A lone "." is safe to look into, because line[1] is then the closing NUL and falls to the
    // default. A text such as ".5" is also shown whole, dot included.
    if (line[0] != '.') return Alignment::whole;
    switch (lower(line[1])) {
        case 'l':
            return Alignment::left;
        case 'c':
            return Alignment::centre;
        case 'r':
            return Alignment::right;
        default:
            return Alignment::whole;
    }
}

// The width on screen, without the directive: ".cReady" has 7 characters and measures 5.
int measured_width(const char* line) {
    int length = static_cast<int>(strlen(line));
    return line_alignment(line) == Alignment::whole ? length : length - 2;
}

// Where a box's lines come from: an array of texts, or page lines formatted into the line buffer.
struct LineSource {
    // Fetches line index from lines, whose real type only this function knows; the two must be
    // paired as text_box and text_page do.
    const char* (*line)(const void* lines, int index);
    const void* lines;
    const char* operator()(int index) const { return line(lines, index); }
};

const char* text_line(const void* lines, int index) {
    const char* line = static_cast<const char* const*>(lines)[index];
    // A null entry becomes an empty line, so the measuring and drawing code can take the length of
    // whatever it gets.
    return line != nullptr ? line : "";
}

const char* page_line(const void* lines, int index) {
    page_line_format(static_cast<const PageLine*>(lines)[index], line_buffer, LINE_BUFFER_SIZE);
    return line_buffer;
}

int lines_box(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t frame_style,
              int16_t shadow_type, uint8_t shadow_colour, LineSource source, int16_t count) {
    const KeptCursor kept = cursor_keep();
    int width = 0;
    for (int i = 0; i < count; ++i) {
        int measured = measured_width(source(i));
        if (measured > width) width = measured;
    }
    const int columns = screen_metrics.columns;
    if (x == -1) x = static_cast<int16_t>(page_x(columns, width));
    if (y == -1) y = static_cast<int16_t>((screen_metrics.rows - count - 1) / 2);
    if (width == 0 || columns - x - 4 < width) return 0;
    framed_box_open(x, y, static_cast<int16_t>(x + width + 3), static_cast<int16_t>(y + count + 1),
                    foreground, background, frame_style, shadow_type, shadow_colour);
    for (int i = 0; i < count; ++i) {
        const char* line = source(i);
        const Alignment alignment = line_alignment(line);
        const int left = x + 2;
        int column = left;
        if (alignment == Alignment::centre) column = left + (width - measured_width(line)) / 2;
        if (alignment == Alignment::right) column = left + (width - measured_width(line));
        const char* shown = alignment == Alignment::whole ? line : line + 2;
        text_put(shown, static_cast<int16_t>(column), static_cast<int16_t>(y + 1 + i));
    }
    cursor_give_back(kept);
    return 1;
}

// How many of the lines are given (not null); the box then shows that many from the first.
int16_t lines_given(const char* const* lines, int available) {
    // Only the number of given lines comes out, not their places, so the lines have to be filled
    // from the front without gaps.
    int16_t count = 0;
    for (int i = 0; i < available; ++i) {
        if (lines[i] != nullptr) ++count;
    }
    return count;
}

}  // namespace

namespace {

// The widest line whose box, placed at x_of(width) with width + 4 columns and a shadow column
// right of it, ends before the screen's last column, the frame's.
int16_t room_inside_frame(int (*x_of)(int columns, int width)) {
    const int columns = screen_metrics.columns;
    int width = columns;
    while (width > 0 && x_of(columns, width) + width + 4 > columns - 2)
        --width;
    return static_cast<int16_t>(width);
}

}  // namespace

int16_t page_line_room() {
    return room_inside_frame(page_x);
}

int16_t message_line_room() {
    return room_inside_frame(message_x);
}

int text_box(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t frame_style,
             int16_t shadow_type, uint8_t shadow_colour, const char* const* lines, int16_t count) {
    return lines_box(x, y, foreground, background, frame_style, shadow_type, shadow_colour,
                     LineSource{text_line, lines}, count);
}

int text_page(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t frame_style,
              int16_t shadow_type, uint8_t shadow_colour, const PageLine* lines, int16_t count) {
    return lines_box(x, y, foreground, background, frame_style, shadow_type, shadow_colour,
                     LineSource{page_line, lines}, count);
}

// Unlike the boxes of several lines, a note knows no directives: a text that begins with ".c" is
// shown with it.
int box_note(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t frame_style,
             int16_t shadow_type, uint8_t shadow_colour, const char* text) {
    const KeptCursor kept = cursor_keep();
    const int length = text != nullptr ? static_cast<int>(strlen(text)) : 0;
    const int columns = screen_metrics.columns;
    if (x == -1) x = static_cast<int16_t>((columns - length - 4) / 2);
    if (y == -1) y = static_cast<int16_t>((screen_metrics.rows - 3) / 2);
    // A null text has length 0 and ends here like an empty one. The width limit is the one in
    // lines_box.
    if (length == 0 || columns - x - 4 < length) return 0;
    framed_box_open(x, y, static_cast<int16_t>(x + length + 3), static_cast<int16_t>(y + 2),
                    foreground, background, frame_style, shadow_type, shadow_colour);
    text_put(text, static_cast<int16_t>(x + 2), static_cast<int16_t>(y + 1));
    cursor_give_back(kept);
    return 1;
}

int box_message_coloured(int16_t x, int16_t y, uint8_t foreground, uint8_t background,
                         const char* line1, const char* line2, const char* line3,
                         const char* line4) {
    const char* const lines[] = {line1, line2, line3, line4};
    const int16_t count = lines_given(lines, 4);
    if (count == 0) return 0;
    const int widest = lines_max_length(lines, count);
    if (x == -1) x = static_cast<int16_t>(message_x(screen_metrics.columns, widest));
    if (y == -1) y = static_cast<int16_t>((screen_metrics.rows - count - 2) / 2);
    text_box(x, y, foreground, background, MESSAGE_FRAME, MESSAGE_SHADOW, MESSAGE_SHADOW_COLOUR,
             lines, count);
    return 1;
}

int box_message(int16_t x, int16_t y, const char* line1, const char* line2, const char* line3,
                const char* line4) {
    return box_message_coloured(x, y, colour_scheme.message_fg, colour_scheme.message_bg, line1,
                                line2, line3, line4);
}

int info_box(int16_t x, int16_t y, const char* const lines[INFO_BOX_LINES], int16_t colour_type) {
    const CurrentColours kept = current_colours;
    const ColourScheme& s = colour_scheme;
    // A colour type without a case below, such as 5, gets the current colours exchanged,
    // foreground for background.
    CurrentColours colours{kept.background, kept.foreground};
    switch (colour_type) {
        case 1:
            colours = {s.message_fg, s.message_bg};
            break;
        case 2:
            colours = {s.info2_fg, s.info2_bg};
            break;
        case 3:
            colours = {s.notice_fg, s.notice_bg};
            break;
        case 4:
            colours = {s.info4_fg, s.info4_bg};
            break;
        case 6:
            colours = {s.warning_fg, s.warning_bg};
            break;
        case 7:
            colours = {s.info7_fg, s.info7_bg};
            break;
        case 8:
            colours = {s.result_fg, s.result_bg};
            break;
        default:
            break;
    }
    const int16_t count = lines_given(lines, INFO_BOX_LINES);
    if (count == 0) return 0;
    const int widest = lines_max_length(lines, count) + 4;
    // Here 0 asks for centring, not -1, so column 0 and row 0 cannot be chosen. widest already
    // includes the frame and blanks: a text of 20 gives 24 and x = 28.
    if (x == 0) x = static_cast<int16_t>((screen_metrics.columns - widest) / 2);
    // One row lower than box_message_coloured would centre it: 3 lines on 25 rows give 11 instead
    // of 10.
    if (y == 0) y = static_cast<int16_t>((screen_metrics.rows - count - 2) / 2 + 1);
    text_box(x, y, colours.foreground, colours.background, MESSAGE_FRAME, MESSAGE_SHADOW,
             MESSAGE_SHADOW_COLOUR, lines, count);
    // Puts back the colours the caller had, whatever drawing the box left in their place.
    current_colours = kept;
    return 1;
}

// Null entries count as length 0, and so does an empty list. The length is that of the raw text.
int16_t lines_max_length(const char* const* lines, int16_t count) {
    size_t longest = 0;
    for (int i = 0; i < count; ++i) {
        size_t length = lines[i] != nullptr ? strlen(lines[i]) : 0;
        if (length > longest) longest = length;
    }
    return static_cast<int16_t>(longest);
}

void boxes_reset() {
    // An end mark in the first place is enough to make the buffer an empty line, as it is at
    // program start.
    line_buffer[0] = '\0';
}
