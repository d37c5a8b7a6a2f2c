// The terminal display: the emulated VGA's text screen mirrored on the user's terminal.
#pragma once

#include "pc/machine.h"

namespace host {

// Whether there is a terminal to draw on: standard output's, or the controlling terminal when
// standard output is not one and the keys come from a terminal.
bool terminal_output_available();
// Before the machine is built: sets *vga to Display::colour_vga when the terminal shows at least
// 8 colours, Display::mono_vga when it shows none; leaves it when the terminal type is unknown.
// Nothing is refused here: the terminal need not show the screen until the program sets it up.
void terminal_prepare(pc::Display* vga);
// Mirrors the screen from here on (after machine_reset). The terminal itself is taken over, and
// checked, only when the program first changes its screen (see terminal_display.cpp): one that
// cannot show it ends the process with exit code 1 and a message on standard error, or, when
// without_screen_allowed (a screen log is kept), leaves the run without a screen.
void terminal_start(bool without_screen_allowed);
// Whether the screen is drawn on the terminal now (taken over, and not given back).
bool terminal_drawing();
// Gives the terminal back as it was (normal screen, cursor, attributes), then writes what the
// program wrote on standard output meanwhile.
void terminal_stop();

}  // namespace host
