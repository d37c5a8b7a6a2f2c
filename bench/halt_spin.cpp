// The halt of orventup-spin, linked in place of src/pc/halt.cpp: it looks at the host
// descriptors and returns at once instead of sleeping, as a program that polls without halting
// would spin. Built for the real-time benchmark only, to show what halting saves.
#include "pc/internal/core.h"

namespace pc {

Time halt_sleep_time(Time) {
    return 0;
}

}  // namespace pc
