// Every module of the program back to its start values, so that one process may run the program
// many times (the host entry before each run, the tests before each case). A new module with state
// adds its reset here.
#pragma once

void program_modules_reset();
