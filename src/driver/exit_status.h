// The exit status of a run that reached the screen: 0 when it ends as the user chose (an upgrade or
// reload that succeeded, the exit item, Escape in a menu, "N" at the CAUTION page, the start page
// declined); 1 when it ends on a stop message, a failure page or a reload LOG that cannot be
// written. Whoever shows such an ending calls program_mark_failed; the mark stays for the rest of
// the run, and program_shutdown ends the process with it. Nothing else of the shutdown depends on
// it.
#pragma once

#include <cstdint>

// The exit code program_shutdown ends the process with.
constexpr int16_t EXIT_AS_CHOSEN = 0;
constexpr int16_t EXIT_FAILED = 1;
// Before the screen: another run holds the directory's recovery files (recovery_files.h).
constexpr int16_t EXIT_DIRECTORY_IN_USE = 2;
extern int16_t program_exit_code;

// Marks the run as failed: program_shutdown will end it with EXIT_FAILED.
void program_mark_failed();

// Puts program_exit_code back to EXIT_AS_CHOSEN.
void exit_status_reset();
