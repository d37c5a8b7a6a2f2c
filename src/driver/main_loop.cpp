#include "driver/main_loop.h"

#include "driver/run_settings.h"
#include "firmware/srecord.h"
#include "machine/platform.h"

void run_program(int argc, char** argv) {
    // Until the full-screen start-up exists, a run ends once its command line has passed.
    run_settings_reset(1);
    srecord_reset();
    parse_command_line(argc, argv, run_settings);
    dos_exit(0);
}
