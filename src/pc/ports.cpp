// The I/O port space: which device serves which port. Every access is a moment at which time
// passes (one microsecond in virtual time) and pending interrupts are taken.
#include <map>

#include "pc/internal/core.h"

namespace pc {
namespace {

struct PortRange {
    uint16_t first, last;
    PortRead read;
    PortWrite write;
};

// Keyed by the last port of each range, so the range holding a port is the first with last >= it.
std::map<uint16_t, PortRange> ranges;

const PortRange* range_of(uint16_t port) {
    auto found = ranges.lower_bound(port);
    if (found == ranges.end() || found->second.first > port) return nullptr;
    return &found->second;
}

}  // namespace

void ports_map(uint16_t first, uint16_t last, PortRead read, PortWrite write) {
    for (auto it = ranges.begin(); it != ranges.end();) {
        bool overlaps = it->second.first <= last && first <= it->second.last;
        it = overlaps ? ranges.erase(it) : std::next(it);
    }
    ranges[last] = PortRange{first, last, std::move(read), std::move(write)};
}

void ports_reset() {
    ranges.clear();
}

}  // namespace pc

uint8_t port_in(uint16_t port) {
    // A read of the refresh toggle shows machine time and nothing else. While the program does
    // nothing but read it with no request pending, the clock runs ahead instead of the CPU
    // spinning with the host's: a pause counted in toggles costs one sleep.
    if (!(port == pc::REFRESH_TOGGLE_PORT && pc::pic_pending_vector() < 0 &&
          pc::clock_run_ahead())) {
        pc::clock_port_access();
        pc::interrupts_take();
    }
    const pc::PortRange* range = pc::range_of(port);
    return range && range->read ? range->read(port) : 0xFF;
}

void port_out(uint16_t port, uint8_t value) {
    pc::clock_port_access();
    pc::interrupts_take();
    const pc::PortRange* range = pc::range_of(port);
    if (range && range->write) range->write(port, value);
}
