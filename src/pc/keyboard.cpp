// Placeholder until the keyboard lands.
#include "pc/devices.h"

void pc::keyboard_reset(const MachineOptions&) {}
