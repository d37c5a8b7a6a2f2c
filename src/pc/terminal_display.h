// The terminal display: the emulated VGA's text screen mirrored on the user's terminal.
#pragma once

#include "pc/machine.h"

namespace pc {

// Looks at the terminal on standard output before anything else runs. Returns 1 and sets *vga
// to Display::colour_vga when the terminal shows colours, Display::mono_vga when it does not;
// returns 0 after a message on standard error when the terminal is unknown or smaller than
// 80 x 25 (the host then ends with exit code 1).
int terminal_prepare(Display* vga);
// Mirrors the screen from here on (after machine_reset). The terminal itself is taken over only
// when the program first changes its screen, see terminal_display.cpp.
void terminal_start();
// Gives the terminal back as it was (normal screen, cursor, attributes).
void terminal_stop();

}  // namespace pc
