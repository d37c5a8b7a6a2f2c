// DOS's memory services (INT 21h AH=48h and AH=49h) and its vector services (AH=25h, AH=35h).
// Memory is one pool of free paragraphs, given out from the bottom; a freed block is not reused,
// since the program only asks for the size of the largest block.
#include <algorithm>

#include "pc/internal/core.h"
#include "pc/machine.h"

namespace pc {
namespace {

constexpr uint16_t ERROR_INSUFFICIENT_MEMORY = 8;
// The first free paragraph above the program's image.
constexpr uint16_t FIRST_FREE_SEGMENT = 0x2000;
// Below the megabyte there are never 0xFFFF paragraphs free: asking for them always fails.
constexpr uint32_t MOST_PARAGRAPHS = 0xFFFE;

uint32_t free_paragraphs = 0;
uint16_t next_segment = FIRST_FREE_SEGMENT;

void allocate(Regs& regs) {
    if (regs.bx > free_paragraphs) {
        regs.carry = true;
        regs.ax = ERROR_INSUFFICIENT_MEMORY;
        regs.bx = static_cast<uint16_t>(free_paragraphs);
        return;
    }
    regs.carry = false;
    regs.ax = next_segment;
    next_segment = static_cast<uint16_t>(next_segment + regs.bx);
    free_paragraphs -= regs.bx;
}

void release(Regs& regs) {
    regs.carry = false;
}

void set_vector(Regs& regs) {
    vector_set(regs.al(), FarAddress{regs.dx, regs.ds});
}

void get_vector(Regs& regs) {
    FarAddress handler = vector_get(regs.al());
    regs.bx = handler.offset;
    regs.es = handler.segment;
}

}  // namespace

void dos_memory_reset(const MachineOptions& options) {
    free_paragraphs = std::min(options.free_memory_paragraphs, MOST_PARAGRAPHS);
    next_segment = FIRST_FREE_SEGMENT;
    int_service_set(0x21, 0x48, allocate);
    int_service_set(0x21, 0x49, release);
    int_service_set(0x21, 0x25, set_vector);
    int_service_set(0x21, 0x35, get_vector);
}

}  // namespace pc
