// Placeholder until the DOS file services land.
#include "pc/devices.h"

void pc::dos_reset(const MachineOptions&) {}
