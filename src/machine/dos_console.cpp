/*
 * Each function loads a DOS function code into a fresh Regs, raises INT 21h and judges the AL that
 * comes back; no state is kept between calls.
 */
#include "machine/dos_console.h"

#include "machine/platform.h"

namespace {
constexpr uint8_t INT_DOS = 0x21;
constexpr uint16_t DOS_KEY_WAITING = 0x0B00;
constexpr uint16_t DOS_KEY_READ = 0x0800;
constexpr uint8_t KEY_WAITS = 0xFF;
// AH=44h with subfunction 06h in AL, so here both bytes select the service.
constexpr uint16_t DOS_INPUT_STATUS = 0x4406;
constexpr uint8_t INPUT_AT_END = 0x00;
}  // namespace

bool console_key_waiting() {
    Regs regs;
    regs.ax = DOS_KEY_WAITING;
    cpu_int(INT_DOS, regs);
    return regs.al() == KEY_WAITS;
}

uint8_t console_key_read() {
    Regs regs;
    regs.ax = DOS_KEY_READ;
    cpu_int(INT_DOS, regs);
    return regs.al();
}

bool console_input_ended() {
    Regs regs;
    regs.ax = DOS_INPUT_STATUS;
    regs.bx = 0;
    cpu_int(INT_DOS, regs);
    // With carry set the call failed and AL is no status, so a failure counts as input not ended.
    return !regs.carry && regs.al() == INPUT_AT_END;
}
