// The screen toolkit on a fresh virtual-time machine: start values, a screen filled with a
// pattern of characters and attributes that differs from cell to cell (so that a restored or an
// overwritten cell shows), the BIOS tick count, and the depth of the window stack.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace test_support {

// Builds the machine and puts every module of the program at its start values, then reads the
// screen metrics and loads the colour scheme, as the start-up does.
void toolkit_start(const pc::MachineOptions& options = pc::MachineOptions{});
// Frees what the toolkit holds (saved rectangles).
void toolkit_stop();

// The pattern cell of (x, y) and the screen filled with it.
uint8_t pattern_char(int x, int y);
uint8_t pattern_attr(int x, int y);
void screen_fill_pattern();
// True when the cell holds its pattern character and attribute.
bool pattern_intact(int x, int y);

// The BIOS tick count (INT 1Ah AH=00h).
uint32_t bios_ticks();

// Occupied entries of the window stack.
int window_stack_depth();

}  // namespace test_support
