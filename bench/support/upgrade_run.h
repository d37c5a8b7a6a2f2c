// One upgrade as the benchmarks run it: the firmware (and for a serial modem the bootstrap) in a
// scratch directory, the program's command line for a run without prompts, the modem that takes
// it, and the marks where the upgrade begins (its first checking note) and ends (its result box)
// found on the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "virtual_modem/vmodem.h"

namespace bench {

enum class UpgradeKind { serial, resident };

const char* kind_name(UpgradeKind kind);

struct UpgradeCase {
    UpgradeKind kind;
    int records;
    uint32_t speed;
};

// The modem of a case: a serial modem, or a parallel modem with the early firmware whose
// resident loader takes the upload.
vmodem::ModemConfig case_modem(UpgradeKind kind);
// The version of the firmware the case uploads.
std::string case_new_version(const UpgradeCase& c);
// Writes the case's files into the current directory; returns the firmware file's name.
std::string write_case_files(const UpgradeCase& c);
// The program's arguments: port COM1, the speed, the firmware file, no prompts.
std::vector<std::string> case_arguments(const UpgradeCase& c);
// The records the upgrade sends, read from the files write_case_files made.
std::vector<std::string> case_bootstrap(const UpgradeCase& c);
std::vector<std::string> case_firmware(const UpgradeCase& c);

// The upgrade's marks on the screen. The text memory is looked at each time the CPU is about to
// halt, which the program does within microseconds of showing either.
struct UpgradeMarks {
    pc::Time begin = pc::TIME_NEVER;
    pc::Time end = pc::TIME_NEVER;
    bool complete() const { return begin != pc::TIME_NEVER && end != pc::TIME_NEVER; }
};
// Looks at a screen of text cells (character, attribute) taken at time at.
void marks_look(UpgradeMarks& marks, const uint8_t* cells, pc::Time at);
// The texts that mark the two ends, as they stand on the screen.
extern const char BEGIN_TEXT[];
extern const char END_TEXT[];

// The floor of the case from the begin mark: see upload_floor.h.
pc::Time case_floor(const UpgradeCase& c, pc::Time begin);

}  // namespace bench
