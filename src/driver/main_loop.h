// The program's entry: the start-up, the reload or the passes of the main loop, the shutdown.
#pragma once

// Runs the program with its argument vector (argument 0 is the program's name). Every way out ends
// the process through dos_exit.
[[noreturn]] void run_program(int argc, char** argv);
