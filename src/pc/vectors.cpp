// The interrupt vector table at 0000:0000 and the code behind the far addresses it holds: the
// program's handlers in the program's segment, the BIOS's in F000, DOS's in 0070, foreign drivers
// elsewhere. A far address is only a name for a handler; calling one runs it on the CPU's thread.
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "pc/internal/core.h"

namespace pc {
namespace {

constexpr uint16_t FIRST_HANDLER_OFFSET = 0x0100;
constexpr uint16_t HANDLER_SPACING = 0x10;

uint32_t key_of(FarAddress address) {
    return (uint32_t{address.segment} << 16) | address.offset;
}

std::map<uint32_t, std::function<void()>> code;
std::map<uint16_t, uint16_t> next_offset;  // per segment
std::map<InterruptHandler, FarAddress> program_handlers;

FarAddress place(uint16_t segment, std::function<void()> handler) {
    auto [slot, fresh] = next_offset.try_emplace(segment, FIRST_HANDLER_OFFSET);
    FarAddress address{slot->second, segment};
    slot->second = static_cast<uint16_t>(slot->second + HANDLER_SPACING);
    code[key_of(address)] = std::move(handler);
    return address;
}

std::string far_text(FarAddress address) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", address.segment, address.offset);
    return text;
}

void end_of_interrupt() {
    port_out(0x20, 0x20);
}

void set_range(uint8_t first, uint8_t last, FarAddress handler) {
    for (int v = first; v <= last; ++v)
        vector_set(static_cast<uint8_t>(v), handler);
}

}  // namespace

FarAddress firmware_handler(uint16_t segment, std::function<void()> handler) {
    return place(segment, std::move(handler));
}

void handler_call(FarAddress address) {
    auto found = code.find(key_of(address));
    if (found == code.end() || !found->second) {
        throw std::logic_error("far call to " + far_text(address) + ", where no code is");
    }
    // Copied: the handler may replace itself in the table while it runs.
    std::function<void()> handler = found->second;
    handler();
}

void handlers_reset() {
    code.clear();
    next_offset.clear();
    program_handlers.clear();
}

void vectors_reset() {
    // A return from interrupt and nothing else, for the vectors whose services are reached
    // through cpu_int or that nothing here raises.
    FarAddress bios_return = firmware_handler(BIOS_SEGMENT, [] {});
    FarAddress dos_return = firmware_handler(DOS_SEGMENT, [] {});
    // The BIOS's handler of a hardware interrupt that nobody claimed: it ends the interrupt.
    FarAddress bios_unclaimed = firmware_handler(BIOS_SEGMENT, end_of_interrupt);
    // DOS's interrupt stacks: a stack switch in front of the BIOS's handler.
    FarAddress dos_stacks =
        firmware_handler(DOS_SEGMENT, [bios_unclaimed] { interrupt_chain(bios_unclaimed); });

    set_range(0x00, 0xFF, FarAddress{0, 0});
    set_range(0x00, 0x07, bios_return);
    set_range(0x08, 0x09, bios_unclaimed);  // the timer and keyboard put their own here
    set_range(0x0A, 0x0E, dos_stacks);
    set_range(0x0F, 0x0F, bios_unclaimed);
    set_range(0x10, 0x1F, bios_return);
    set_range(0x20, 0x2F, dos_return);
    set_range(0x70, 0x77, bios_unclaimed);
}

}  // namespace pc

FarAddress handler_address(InterruptHandler handler) {
    auto& handlers = pc::program_handlers;
    auto found = handlers.find(handler);
    if (found != handlers.end()) return found->second;
    FarAddress address = pc::place(pc::PROGRAM_SEGMENT, handler);
    handlers.emplace(handler, address);
    return address;
}

FarAddress vector_get(uint8_t vector) {
    return vector_peek(vector);
}

void vector_set(uint8_t vector, FarAddress handler) {
    uint8_t* entry = memory_at(0, static_cast<uint16_t>(vector * 4));
    entry[0] = static_cast<uint8_t>(handler.offset);
    entry[1] = static_cast<uint8_t>(handler.offset >> 8);
    entry[2] = static_cast<uint8_t>(handler.segment);
    entry[3] = static_cast<uint8_t>(handler.segment >> 8);
}

FarAddress vector_peek(uint8_t vector) {
    const uint8_t* entry = memory_at(0, static_cast<uint16_t>(vector * 4));
    return FarAddress{static_cast<uint16_t>(entry[0] | (entry[1] << 8)),
                      static_cast<uint16_t>(entry[2] | (entry[3] << 8))};
}

void interrupt_chain(FarAddress handler) {
    // pushf; call far: the handler's iret restores the flag as it was here.
    bool saved = pc::interrupt_flag();
    struct Restore {
        bool saved;
        ~Restore() { pc::interrupt_flag_set(saved); }
    } restore{saved};
    pc::handler_call(handler);
}
