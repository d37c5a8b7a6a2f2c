// Status lines in the border rows of the screen.
#include "screen/status_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "machine/video_services.h"
#include "screen/colour_schemes.h"
#include "screen/frames.h"
#include "screen/screen_cells.h"

namespace {

// Formats each text into one shared buffer, optionally renews the border beneath it, then cuts,
// aligns and writes it. The border takes the screen colours from the scheme while the text takes
// the caller's, so current_colours is switched and put back between the two steps.
char status_buffer[STATUS_BUFFER_SIZE];

constexpr int16_t BORDER_STYLE = 2;

}  // namespace

void status_line(int16_t row, int16_t alignment, int16_t redraw, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(status_buffer, STATUS_BUFFER_SIZE, format != nullptr ? format : "", args);
    va_end(args);

    const CurrentColours kept = current_colours;
    const int16_t last_but_one = static_cast<int16_t>(screen_metrics.last_column - 1);
    if (redraw == 1) {
        current_colours = CurrentColours{colour_scheme.screen_fg, colour_scheme.screen_bg};
        row_clear(1, last_but_one, row);
        frame_style_select(BORDER_STYLE);
        line_draw(1, row, last_but_one, row);
    }
    // Must come before text_put, which would otherwise write the text in the screen colours.
    current_colours = kept;

    const int columns = screen_metrics.columns;
    int length = static_cast<int>(strlen(status_buffer));
    // With 80 columns a text of 79 or more becomes 78, which starts at column 1 when centred and 2
    // when right-aligned. The test for two columns keeps the index from going negative.
    if (length >= columns - 1 && columns >= 2) {
        length = columns - 2;
        status_buffer[length] = '\0';
    }
    int column = 0;
    if (alignment == STATUS_RIGHT) column = columns - length;
    if (alignment == STATUS_CENTRE) column = (columns - length) / 2;
    text_put(status_buffer, static_cast<int16_t>(column), row);
}

void status_line_reset() {
    status_buffer[0] = '\0';
}

void status_colours_set() {
    current_colours = CurrentColours{colour_scheme.status_fg, colour_scheme.status_bg};
}

void status_clear() {
    // The empty text writes no cells, so only the redrawn border remains.
    status_line(static_cast<int16_t>(screen_metrics.last_row), STATUS_CENTRE, 1, "");
}
