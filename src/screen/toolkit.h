// The screen toolkit as a whole: windows, frames and cells, boxes, the progress box, the status
// line, menus, colour schemes and the keyboard.
#pragma once

#include "screen/boxes.h"
#include "screen/colour_schemes.h"
#include "screen/draw_cursor.h"
#include "screen/frames.h"
#include "screen/keyboard_input.h"
#include "screen/menus.h"
#include "screen/progress_box.h"
#include "screen/screen_cells.h"
#include "screen/status_line.h"
#include "screen/text_format.h"
#include "screen/windows.h"

// Puts every piece of the toolkit's state back to its start value (saved rectangles are freed, not
// restored).
void screen_toolkit_reset();
