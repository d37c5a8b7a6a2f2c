// The host entry of orventup, apart from main() so that tests can run it in their process.
#pragma once

#include "pc/machine.h"

// The whole command as main() runs it: the arguments as the shell gave them; returns the exit
// status. The machine is in real time.
int orventup_main(int argc, char** argv);
// The same on the machine given, which the host options then complete: a test's in virtual time
// runs the whole command against the in-process virtual modem without waiting for its pauses.
// Each call starts from the start state of the host entry and of the program's modules
// (driver/program_reset.h), so one process may run it many times.
int orventup_main(int argc, char** argv, const pc::MachineOptions& machine);
