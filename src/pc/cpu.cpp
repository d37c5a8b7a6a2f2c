// The one CPU: its interrupt flag, the points at which it takes interrupts, its halt, and the
// software interrupts that reach the BIOS and DOS services.
#include <map>
#include <utility>

#include "pc/internal/core.h"

namespace pc {
namespace {

bool flag_if = true;
// Keyed by interrupt number and AH (or ANY_FUNCTION).
std::map<std::pair<uint8_t, int>, IntService> services;

// Restores the interrupt flag on the way out of a handler, also when it unwinds.
struct FlagRestore {
    bool saved;
    ~FlagRestore() { flag_if = saved; }
};

}  // namespace

bool interrupt_flag() {
    return flag_if;
}
void interrupt_flag_set(bool on) {
    flag_if = on;
}

void interrupts_take() {
    while (flag_if) {
        int vector = pic_pending_vector();
        if (vector < 0) return;
        pic_acknowledge();
        FlagRestore restore{flag_if};
        flag_if = false;
        handler_call(vector_peek(static_cast<uint8_t>(vector)));
    }
}

void cpu_reset() {
    flag_if = true;
}

void int_service_set(uint8_t number, int function, IntService service) {
    services[{number, function}] = std::move(service);
}

void int_services_reset() {
    services.clear();
}

}  // namespace pc

CpuFlags critical_enter() {
    CpuFlags saved = pc::flag_if ? 1 : 0;
    pc::flag_if = false;
    return saved;
}

void critical_leave(CpuFlags saved) {
    pc::flag_if = saved != 0;
    pc::interrupts_take();
}

void interrupts_enable() {
    // Pending requests wait for the next fixed point (a port access, a halt).
    pc::flag_if = true;
}

void cpu_idle() {
    if (pc::interrupt_flag() && pc::pic_pending_vector() >= 0) {
        pc::interrupts_take();
        return;
    }
    pc::clock_idle(pc::TIME_NEVER);
    pc::interrupts_take();
}

void cpu_int(uint8_t number, Regs& regs) {
    // A service may look at the host (its files, its terminal): the machine is not ahead of it.
    pc::clock_catch_up();
    auto& services = pc::services;
    auto found = services.find({number, regs.ah()});
    if (found == services.end()) found = services.find({number, pc::ANY_FUNCTION});
    if (found != services.end() && found->second) found->second(regs);
}
