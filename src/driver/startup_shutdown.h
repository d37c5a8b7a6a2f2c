// The frame of every run: the start-up, which refuses unsuitable machines, takes the run settings
// from the command line, checks the memory and turns the DOS text screen into the program's own,
// and the shutdown, which puts the machine back as the program found it.
//
// Before the whole screen has been saved, a refusal prints its message on standard output and ends
// the process at once with its own exit code. From then on every end of the run goes through
// program_shutdown, which ends the process with the exit status of driver/exit_status.h.
#pragma once

#include <cstdint>

// What the screen was like before the program touched it; filled by program_start, used only by
// program_shutdown.
struct ScreenStart {
    uint8_t mode;               // video mode
    uint16_t cursor_column;     // cursor position, from 0
    uint16_t cursor_row;        //
    uint16_t cursor_shape;      // start line (high byte) and end line (low byte)
    uint8_t attr_mode_control;  // attribute controller register 10h
};

extern ScreenStart screen_start;

// 1 when a mouse driver answered its reset at start-up; the shutdown resets it once more.
extern uint16_t mouse_present;

// The free memory the program needs to run, in bytes.
constexpr uint32_t MEMORY_NEEDED = 100000;

// The program's own text mode.
constexpr uint8_t PROGRAM_VIDEO_MODE = 3;

// The program's title and version as the frame shows them, without the frame's blanks:
// "Modem Flash Firmware Update Program Version 1.00  4/26/95", for the host's --version.
void program_version_text(char* text, int size);

// Start-up in its fourteen steps: Windows and VGA tests, the video state, the run settings from
// the command line (or the LOG it names) followed by the claim on the directory's recovery files,
// the free memory, the save of the whole DOS screen, the program's text mode with its font and
// bright backgrounds, the colour scheme, the frame with the title and version, the line speed, the
// mouse and the tick service. Returns when the run may go on; otherwise the process has ended with
// the refusal's message and exit code.
void program_start(int argc, char** argv);

// The command line read as program_start reads it (step 5), and nothing set up: a wrong one ends
// the process with its message and exit code, as in a run; returns when it holds. For a host that
// must refuse a run before its screen for a reason of its own, and not before the program has
// said what is wrong with its arguments.
void program_arguments_check(int argc, char** argv);

// Shutdown in its twelve steps: tick service off, line closed, mouse reset, files closed, the
// attribute controller, the video mode, the saved DOS screen, the cursor and (in mode 3) the font
// put back, then "\n\r" on standard output and the end of the process with program_exit_code.
[[noreturn]] void program_shutdown();

// Puts screen_start and mouse_present back to their start values.
void startup_shutdown_reset();
