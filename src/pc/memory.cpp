// Real-mode memory: the first megabyte as one array. Addresses past it wrap to its start, as on a
// PC with the A20 gate closed.
#include <cstring>

#include "pc/internal/core.h"

namespace pc {
namespace {
uint8_t memory[MEMORY_SIZE];
}

void memory_reset() {
    std::memset(memory, 0, sizeof memory);
}

}  // namespace pc

uint8_t* memory_at(uint16_t segment, uint16_t offset) {
    uint32_t linear = (uint32_t{segment} << 4) + offset;
    return &pc::memory[linear % pc::MEMORY_SIZE];
}
