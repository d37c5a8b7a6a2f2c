// The reset of the whole toolkit.
#include "screen/toolkit.h"

void screen_toolkit_reset() {
    windows_reset();
    frames_reset();
    draw_cursor_reset();
    screen_cells_reset();
    boxes_reset();
    status_line_reset();
    menus_reset();
    colour_schemes_reset();
}
