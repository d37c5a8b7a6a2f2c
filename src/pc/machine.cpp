// Building the machine: the core first (memory, vector table, PIC, timer, UARTs), then the
// devices in their order.
#include "pc/internal/core.h"
#include "pc/internal/devices.h"

namespace pc {
namespace {

// The BIOS's memory size word: 640 KiB of conventional memory.
constexpr uint16_t BDA_SEGMENT = 0x0040;
constexpr uint16_t BDA_MEMORY_SIZE = 0x0013;
constexpr uint16_t CONVENTIONAL_KIB = 640;

}  // namespace

void machine_reset(const MachineOptions& options) {
    clock_reset(options);
    ports_reset();
    int_services_reset();
    handlers_reset();
    memory_reset();
    cpu_reset();
    uint8_t* memory_size = memory_at(BDA_SEGMENT, BDA_MEMORY_SIZE);
    memory_size[0] = CONVENTIONAL_KIB & 0xFF;
    memory_size[1] = CONVENTIONAL_KIB >> 8;
    vectors_reset();
    pic_reset();
    pit_reset();
    dos_memory_reset(options);
    uarts_reset(options);
    dos_reset(options);
    video_reset(options);
    keyboard_reset(options);
}

void foreign_driver_install(uint8_t vector) {
    // A resident driver of some other program: it ends its interrupt and does nothing else here.
    vector_set(vector, firmware_handler(FOREIGN_DRIVER_SEGMENT, [] { port_out(0x20, 0x20); }));
    if (vector >= 0x08 && vector <= 0x0F) {
        uint8_t mask = port_in(0x21);
        port_out(0x21, static_cast<uint8_t>(mask & ~(1u << (vector - 0x08))));
    }
}

}  // namespace pc
