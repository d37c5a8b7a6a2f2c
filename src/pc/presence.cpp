// The multiplex services that tell the program about other software on the PC: the Windows
// presence tests (INT 2Fh AH=16h) and the mouse driver reset (INT 33h AX=0000h), answering as the
// machine options describe.
#include "pc/internal/devices.h"
#include "pc/machine.h"

namespace pc {
namespace {

constexpr uint16_t WINDOWS_UNANSWERED_160A = 0xFFFF;
constexpr uint8_t WINDOWS_ENHANCED = 3;

// AX=160Ah: Windows 3.1 or later answers AX = 0 and its mode in CX. AX=1600h: an enhanced-mode
// Windows answers its version (AL major, AH minor); without one AL stays 00h.
void windows_presence(Regs& r, uint16_t mode) {
    const bool answers_160a = mode != 0 && mode != WINDOWS_UNANSWERED_160A;
    if (r.ax == 0x160A && answers_160a) {
        r.ax = 0;
        r.bx = 0x030A;  // version 3.10
        r.cx = mode;
    } else if (r.ax == 0x1600 && (mode == WINDOWS_ENHANCED || mode == WINDOWS_UNANSWERED_160A)) {
        r.ax = 0x0A03;  // 3.10, and AL 3 for an enhanced Windows that does not answer 160Ah
    }
}

// AX=0000h: a driver answers AX = FFFFh and its button count in BX; without one AX comes back 0.
void mouse_reset(Regs& r, bool present) {
    if (r.ax != 0x0000) return;
    r.ax = present ? 0xFFFF : 0x0000;
    if (present) r.bx = 2;
}

}  // namespace

void presence_reset(const MachineOptions& options) {
    const uint16_t mode = options.windows_mode;
    const bool mouse = options.mouse;
    int_service_set(0x2F, 0x16, [mode](Regs& r) { windows_presence(r, mode); });
    int_service_set(0x33, 0x00, [mouse](Regs& r) { mouse_reset(r, mouse); });
}

}  // namespace pc
