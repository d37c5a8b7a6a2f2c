// The two families of modems: serial modems report "_DS" in their firmware version and take the
// firmware files named with DS, parallel modems report "_DP" and take those named with DP.
#pragma once

#include <cstdint>

enum ModemFamily : uint8_t { FAMILY_PARALLEL = 0, FAMILY_SERIAL = 1 };
