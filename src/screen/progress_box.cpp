// The progress box: a title, a bar centred under it in a single frame, an optional second line.
#include "screen/progress_box.h"

#include <cstring>

#include "machine/video_services.h"
#include "screen/frames.h"
#include "screen/screen_cells.h"
#include "screen/windows.h"

namespace {

// Sizes a box from the widest of its two texts and its bar, then draws it from the outside in.
// framed_box_open comes first because it clears the area and leaves the text colours current, in
// which the texts and the bar's frame are then drawn. The positions used go back through the
// layout, so the caller can fill the bar without repeating the arithmetic.
constexpr int16_t BAR_FRAME = 1;

int text_length(const char* text) {
    return text != nullptr ? static_cast<int>(strlen(text)) : 0;
}

}  // namespace

int box_progress(int16_t x, int16_t y, uint8_t foreground, uint8_t background, int16_t frame_style,
                 int16_t shadow_type, uint8_t shadow_colour, const char* title,
                 const char* second_line, int16_t bar_width, ProgressLayout* layout) {
    int width = text_length(title);
    if (text_length(second_line) > width) width = text_length(second_line);
    int bar = bar_width < 0 ? 0 : bar_width > PROGRESS_BAR_MAX ? PROGRESS_BAR_MAX : bar_width;
    if (bar >= width) width = bar;
    const int columns = screen_metrics.columns;
    // With 80 columns and a width of 20 this gives 27: the box spans columns 27 to 52, with 27
    // free on either side.
    if (x == -1) x = static_cast<int16_t>((columns - width - 5) / 2);
    if (y == -1) y = static_cast<int16_t>((screen_metrics.rows - 7) / 2);
    if (width == 0 || columns - x - 4 < width) return 0;

    // The pointer decides, not the length: an empty second line still gets its row and the taller
    // box.
    const bool two_lines = second_line != nullptr;
    framed_box_open(x, y, static_cast<int16_t>(x + width + 5),
                    static_cast<int16_t>(y + (two_lines ? 6 : 5)), foreground, background,
                    frame_style, shadow_type, shadow_colour);
    const int16_t text_column = static_cast<int16_t>(x + 2);
    const int16_t title_row = static_cast<int16_t>(y + 1);
    text_put(title, text_column, title_row);
    layout->title_column = text_column;
    layout->title_row = title_row;
    layout->second_column = text_column;
    layout->second_row = title_row;
    if (two_lines) {
        layout->second_row = static_cast<int16_t>(y + 5);
        text_put(second_line, text_column, layout->second_row);
    }
    int bar_left = x + 2;
    // The odd column goes to the left: width 21 and bar 10 shift the bar's frame by 6.
    if (bar < width) bar_left += (width - bar + 1) / 2;
    frame_draw(static_cast<int16_t>(bar_left), static_cast<int16_t>(y + 2),
               static_cast<int16_t>(bar_left + bar + 1), static_cast<int16_t>(y + 4), BAR_FRAME);
    layout->bar_column = static_cast<int16_t>(bar_left + 1);
    layout->bar_row = static_cast<int16_t>(y + 3);
    layout->bar_width = static_cast<int16_t>(bar);
    return 1;
}
