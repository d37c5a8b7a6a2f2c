// The host display of the emulated PC: what the host entry calls to show the program's screen and
// take its keys. Two displays: the terminal display when there is a terminal to draw on (standard
// output's, or the controlling terminal when the output is redirected and the keys come from a
// terminal), and the headless display otherwise (nothing drawn, the program runs all the same).
//
// The host entry calls, in this order:
//   DisplayKind kind = display_kind_for_host();
//   display_prepare(kind, &options.display);                  // colour or monochrome VGA
//   machine_reset(options);
//   if (!display_start(kind, screen_log_path)) return 1;      // the log file cannot be opened
//   int code = run_process(...);
//   display_stop();
// The terminal is checked only when the program first sets up its screen, so everything it prints
// before (usage, argument errors) reaches any terminal; a terminal that cannot show the screen
// ends the run there with exit code 1. display_stop also runs at exit() should the host end
// another way, and signals put the terminal back on their own (signals.h).
#pragma once

#include "pc/machine.h"

namespace host {

enum class DisplayKind { terminal, headless };

// The terminal display when standard output is a terminal, else the headless one.
DisplayKind display_kind_for_host();

// Before the machine is built. The terminal display sets *vga to the VGA it stands for (see
// terminal_prepare); the headless display leaves *vga as it is. Returns 1: nothing is refused
// before the program sets up its screen.
int display_prepare(DisplayKind kind, pc::Display* vga);

// After machine_reset: starts the display, the keys from standard input, the watch for a hang-up
// (display_hung_up), and the screen log when screen_log_path is neither null nor empty (see
// screen_log.h). Returns 0 after a message on standard error when the log cannot be opened, else 1.
int display_start(DisplayKind kind, const char* screen_log_path);

// Whether the screen is drawn on a terminal now: false for the headless display, and for a
// terminal that could not show the screen (a screen log kept) or that hung up.
bool display_drawing();

// Writes the last screen to the log, gives the terminal back as it was found. Safe to call twice.
void display_stop();

// What a hang-up that must not end the run does (see hangup_hold in signals.h): the terminal is
// given back and no longer drawn on, the keyboard ends (keyboard_input_end), the screen log goes
// on and notes it.
void display_hung_up();

}  // namespace host
