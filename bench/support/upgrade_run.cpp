#include "support/upgrade_run.h"

#include <cstring>

#include "pc/vga.h"
#include "support/upload_floor.h"
#include "virtual_modem/samples.h"

namespace bench {
namespace {

constexpr char SERIAL_VERSION[] = "V1.210-V34_DS";
constexpr char SERIAL_VERSION_BEFORE[] = "V1.200-V34_DS";
constexpr char PARALLEL_VERSION[] = "V1.210-V34_DP";
constexpr char EARLY_PARALLEL_VERSION[] = "V1.000-V34_DP";

// The checking notes and the result box both have their top at row 10, so their first text line
// stands on row 11. Looking at that row alone, not the whole screen, keeps the look cheap beside
// what the machine does between two halts.
constexpr int FIRST_ROW = 11, LAST_ROW = 11;

// Whether text stands in the characters of that row.
bool on_screen(const uint8_t* cells, const char* text) {
    const size_t length = std::strlen(text);
    const size_t first = FIRST_ROW * pc::TEXT_COLUMNS, end = (LAST_ROW + 1) * pc::TEXT_COLUMNS;
    for (size_t cell = first; cell + length <= end; ++cell) {
        if (cells[cell * 2] != static_cast<uint8_t>(text[0])) continue;
        size_t i = 1;
        while (i < length && cells[(cell + i) * 2] == static_cast<uint8_t>(text[i]))
            ++i;
        if (i == length) return true;
    }
    return false;
}

const char* firmware_version(UpgradeKind kind) {
    return kind == UpgradeKind::serial ? SERIAL_VERSION : PARALLEL_VERSION;
}

}  // namespace

const char BEGIN_TEXT[] = " File, Please Wait...";
const char END_TEXT[] = " Uploaded Firmware Successfully! ";

const char* kind_name(UpgradeKind kind) {
    return kind == UpgradeKind::serial ? "serial" : "resident";
}

vmodem::ModemConfig case_modem(UpgradeKind kind) {
    vmodem::ModemConfig config;
    config.version = kind == UpgradeKind::resident ? EARLY_PARALLEL_VERSION : SERIAL_VERSION_BEFORE;
    return config;
}

std::string write_case_files(const UpgradeCase& c) {
    const std::string name = vmodem::firmware_file_name(firmware_version(c.kind));
    vmodem::write_firmware_file(name, firmware_version(c.kind), c.records);
    if (c.kind == UpgradeKind::serial)
        vmodem::write_bootstrap_file(vmodem::bootstrap_file_name('S'), 'S');
    return name;
}

std::string case_new_version(const UpgradeCase& c) {
    return firmware_version(c.kind);
}

std::vector<std::string> case_arguments(const UpgradeCase& c) {
    return {"0x3F8", "4", std::to_string(c.speed),
            vmodem::firmware_file_name(firmware_version(c.kind)), "noprompt"};
}

std::vector<std::string> case_bootstrap(const UpgradeCase& c) {
    if (c.kind != UpgradeKind::serial) return {};
    return file_records(vmodem::bootstrap_file_name('S'));
}

std::vector<std::string> case_firmware(const UpgradeCase& c) {
    return file_records(vmodem::firmware_file_name(firmware_version(c.kind)));
}

void marks_look(UpgradeMarks& marks, const uint8_t* cells, pc::Time at) {
    // The first checking note of either upgrade: the bootstrap file's or the firmware file's.
    if (marks.begin == pc::TIME_NEVER) {
        if (on_screen(cells, BEGIN_TEXT)) marks.begin = at;
        return;
    }
    if (marks.end == pc::TIME_NEVER && on_screen(cells, END_TEXT)) marks.end = at;
}

pc::Time case_floor(const UpgradeCase& c, pc::Time begin) {
    FloorLine line(case_modem(c.kind));
    pc::Time end =
        c.kind == UpgradeKind::serial
            ? serial_upgrade_floor(line, c.speed, begin, case_bootstrap(c), case_firmware(c))
            : resident_upgrade_floor(line, c.speed, begin, case_firmware(c));
    return end - begin;
}

}  // namespace bench
