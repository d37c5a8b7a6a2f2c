// Placeholder until the VGA lands.
#include "pc/devices.h"

void pc::video_reset(const MachineOptions&) {}
