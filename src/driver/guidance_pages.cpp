#include "driver/guidance_pages.h"

#include "driver/run_settings.h"
#include "line/tick_timers.h"
#include "machine/platform.h"
#include "screen/keyboard_input.h"

int wait_for_key() {
    if (run_settings.prompts) {
        while (key_ascii_poll() != 0) {
        }
        return key_wait();
    }
    wait_timer_start(9);
    while (wait_timer_left() != 0)
        cpu_idle();
    return 0;
}
