// The keyboard through the enhanced BIOS keyboard services (INT 16h) and the pause through the BIOS
// tick count (INT 1Ah), which keeps running while the program's own tick service is installed.
#include "screen/keyboard_input.h"

#include "machine/platform.h"

namespace {

constexpr uint8_t INT_KEYBOARD = 0x16;
constexpr uint8_t KEY_READ = 0x10;   // AH: read an enhanced keystroke (AH scan, AL ASCII)
constexpr uint8_t KEY_CHECK = 0x11;  // AH: zero flag set when no keystroke is waiting
constexpr uint8_t INT_TIME = 0x1A;
constexpr uint8_t TICK_COUNT_READ = 0x00;  // AH: CX:DX ticks since midnight

Regs bios_call(uint8_t number, uint8_t function) {
    Regs regs;
    regs.ax = Regs::pair(function, 0);
    cpu_int(number, regs);
    return regs;
}

uint32_t tick_count() {
    Regs regs = bios_call(INT_TIME, TICK_COUNT_READ);
    return static_cast<uint32_t>(regs.cx) << 16 | regs.dx;
}

void tick_change_wait() {
    const uint32_t start = tick_count();
    while (tick_count() == start)
        cpu_idle();
}

}  // namespace

int key_poll(uint16_t* scan_code, uint16_t* ascii_code) {
    if (bios_call(INT_KEYBOARD, KEY_CHECK).zero) return 0;
    Regs key = bios_call(INT_KEYBOARD, KEY_READ);
    *scan_code = key.ah();
    *ascii_code = key.al();
    return 1;
}

uint16_t key_ascii_poll() {
    uint16_t scan = 0;
    uint16_t ascii = 0;
    if (key_poll(&scan, &ascii) != 1) return 0;
    return ascii & 0x7F;
}

void key_read(uint16_t* scan_code, uint16_t* ascii_code) {
    // The BIOS's read halts until a key comes, as a loop of checks with halts would.
    Regs key = bios_call(INT_KEYBOARD, KEY_READ);
    *scan_code = key.ah();
    *ascii_code = key.al();
}

uint16_t key_wait() {
    uint16_t scan = 0;
    uint16_t ascii = 0;
    key_read(&scan, &ascii);
    return ascii & 0x7F;
}

void tick_pause() {
    tick_change_wait();
    tick_change_wait();
}

void key_pause_flush(uint16_t count) {
    int pauses = count & 7;
    if (pauses == 0) pauses = 1;
    for (int i = 0; i < pauses; ++i)
        tick_pause();
    while (key_ascii_poll() != 0)
        tick_pause();
}
