// The PC's halt in real time sleeps until the next event is due or input arrives: a program that
// waits costs no processor time. In a file of its own so that the benchmarks' spinning variant
// (bench/halt_spin.cpp) can take its place when orventup-spin is linked.
#include "pc/internal/core.h"

namespace pc {

Time halt_sleep_time(Time wait) {
    return wait;
}

}  // namespace pc
