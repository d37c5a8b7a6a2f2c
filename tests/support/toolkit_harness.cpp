/*
 * Puts the screen toolkit on a fresh machine and lets a test see which cells it changed.
 * toolkit_start comes first, because the colours and metrics are loaded after the resets; a test
 * can then fill the screen with the pattern, run toolkit code and ask which cells are intact.
 */
#include "support/toolkit_harness.h"

#include "machine/platform.h"
#include "machine/video_services.h"
#include "screen/toolkit.h"
#include "support/screen_harness.h"
#include "support/startup_harness.h"

namespace test_support {

void toolkit_start(const pc::MachineOptions& options) {
    pc::machine_reset(options);
    program_modules_reset();
    screen_metrics_read();
    scheme_load_colour();
}

void toolkit_stop() {
    pc::keyboard_wait_hook_set({});
    screen_toolkit_reset();
}

uint8_t pattern_char(int x, int y) {
    // Stays within 33 to 122, so no cell is blank: (79, 24) gives 625 % 90 = 85, character 118.
    return static_cast<uint8_t>('!' + (x * 7 + y * 3) % 90);
}

uint8_t pattern_attr(int x, int y) {
    // Runs from 1 to 251, never 0: (79, 24) gives 659 % 251 + 1 = 158.
    return static_cast<uint8_t>((x * 5 + y * 11) % 251 + 1);
}

void screen_fill_pattern() {
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x) {
            uint8_t* cell = memory_at(0xB800, static_cast<uint16_t>((y * 80 + x) * 2));
            cell[0] = pattern_char(x, y);
            cell[1] = pattern_attr(x, y);
        }
    }
}

bool pattern_intact(int x, int y) {
    return screen_char(x, y) == pattern_char(x, y) && screen_attr(x, y) == pattern_attr(x, y);
}

uint32_t bios_ticks() {
    Regs regs;
    regs.ax = 0x0000;
    cpu_int(0x1A, regs);
    // CX is the high word: CX 1 and DX 2 make 65538.
    return static_cast<uint32_t>(regs.cx) << 16 | regs.dx;
}

int window_stack_depth() {
    int depth = 0;
    for (const SavedRect& entry : window_stack.entries) {
        if (entry.cells != nullptr) ++depth;
    }
    return depth;
}

}  // namespace test_support
