/*
 * Holds the run's exit code, set on failure and cleared by reset.
 */
#include "driver/exit_status.h"

int16_t program_exit_code = EXIT_AS_CHOSEN;

void program_mark_failed() {
    program_exit_code = EXIT_FAILED;
}

void exit_status_reset() {
    program_exit_code = EXIT_AS_CHOSEN;
}
