// The program's entry: the start-up, the reload or the passes of the main loop, the shutdown.
//
// A pass leads from the main menu (or, without prompts, straight from the port given) to a modem
// found and identified, sets its upload speed and hands over to the upgrade procedure for its
// family; only loop mode makes another pass.
#pragma once

#include <cstdint>

class PassObserver;

// The answer of the main menu in the pass now running: 1 automatic detection, 2 the address and
// IRQ given, 4 exit. Always 2 without prompts.
extern uint16_t choice;
// What the last upgrade procedure returned (1 success).
extern int16_t pass_result;

// Runs the program with its argument vector (argument 0 is the program's name), telling observer
// of each pass (driver/pass_record.h; nullptr: nobody watches). Every way out ends the process
// through dos_exit.
[[noreturn]] void run_program(int argc, char** argv, PassObserver* observer = nullptr);

// Puts choice and pass_result back to their start values.
void main_loop_reset();
