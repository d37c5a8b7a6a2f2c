// The reload LOG's promise, as a property of any command line the parser accepts: the LOG that an
// upgrade under those settings writes, replayed with "log", gives the same address, IRQ, speed,
// firmware file, family and colours.
#pragma once

#include <string>

#include "driver/run_settings.h"

namespace test_support {

// Writes the LOG that an upgrade run with parsed would leave in the current directory (its own
// port or, when none was given, COM1 on IRQ 4 as a search would find it; the given speed or
// 38400; the given file or, when none, the family's file of the current directory found by its
// pattern; the family of the file; early selects the resident loader's " Rom" line at 9600),
// replays it as "orventup LOG" would, and compares. "" when the replay gives the same settings,
// else what differs and the LOG line. run_settings, the line configuration and the LOG are left
// changed.
std::string log_round_trip(const RunSettings& parsed, bool early);

}  // namespace test_support
