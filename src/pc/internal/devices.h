// The device modules of the emulated PC, each reset by machine_reset after the core (memory, vector
// table, PIC, timer) is in place, in the order listed.
#pragma once

#include "pc/bus.h"

namespace pc {

// Of pc/machine.h, whose machine_reset runs the resets below: named here, not included, so that
// the two do not depend on each other.
struct MachineOptions;

void dos_reset(const MachineOptions& options);       // dos_files.cpp: closes every open file
void video_reset(const MachineOptions& options);     // vga.cpp: text memory, BIOS video, BDA
void keyboard_reset(const MachineOptions& options);  // keyboard.cpp: key buffer, INT 16h, mouse

// presence.cpp, called by keyboard_reset: the Windows presence tests (INT 2Fh AH=16h) and the
// mouse driver reset (INT 33h) as the options describe.
void presence_reset(const MachineOptions& options);

}  // namespace pc
