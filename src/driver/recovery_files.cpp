#include "driver/recovery_files.h"
#include "driver/exit_status.h"

#include <cstdio>
#include <cstring>

#include "driver/guidance_pages.h"
#include "driver/run_settings.h"
#include "line/serial_line.h"
#include "machine/platform.h"
#include "machine/video_services.h"
#include "modem/modem_discovery.h"
#include "screen/boxes.h"
#include "screen/colour_schemes.h"
#include "screen/screen_cells.h"
#include "screen/status_line.h"

RecoveryFileSlot recovery_file_slot = {};

namespace {

constexpr int MESSAGE_ROW = 10;  // top row of the LOG's failure box
constexpr int LINE_SIZE = 256;   // room for the longest LOG line
constexpr char TEMPORARY_EXTENSION[] = ".TMP";

// The name a recovery file is written under before it takes the place of name: the same name with
// the extension ".TMP". False when that does not fit the path field.
bool temporary_name(const char* name, char* out, size_t size) {
    const char* base = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '\\' || *p == ':') base = p + 1;
    }
    const char* dot = std::strrchr(base, '.');
    const size_t stem = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (stem + sizeof TEMPORARY_EXTENSION > size) return false;
    std::memcpy(out, name, stem);
    std::memcpy(out + stem, TEMPORARY_EXTENSION, sizeof TEMPORARY_EXTENSION);
    return true;
}

// Writes line as the whole content of the file name: under the temporary name first, then, once it
// is closed and so on disk, in place of the old file in one step. 1 written; -1 not, and then the
// old file is as it was and no temporary file is left.
int recovery_file_write(const char* name, const char* line) {
    recovery_file_close();
    RecoveryFileSlot& slot = recovery_file_slot;
    if (!temporary_name(name, slot.path, sizeof slot.path)) return -1;
    slot.file = dos_fopen(slot.path, "w");
    if (slot.file == nullptr) return -1;
    const bool written = dos_fputs(line, slot.file) == 0;
    DosFile* file = slot.file;
    slot.file = nullptr;
    const bool stored = dos_fclose(file) == 0 && written;
    if (!stored || dos_file_replace(slot.path, name) != 1) {
        dos_file_delete(slot.path);
        return -1;
    }
    return 1;
}

}  // namespace

void recovery_file_close() {
    RecoveryFileSlot& slot = recovery_file_slot;
    if (slot.file == nullptr) return;
    dos_fclose(slot.file);
    slot.file = nullptr;
    dos_file_delete(slot.path);
}

void recovery_files_reset() {
    recovery_file_slot = {};
}

int write_launcher_batch() {
    char line[LINE_SIZE];
    std::snprintf(line, sizeof line, "%s.EXE %%1 %%2 %%3 %%4 %%5 %%6 %%7 %%8 %%9\n", PROGRAM_NAME);
    return recovery_file_write(batch_file_name, line);
}

int write_reload_log() {
    char line[LINE_SIZE];
    // The LOG's format, with " Rom" appended for a modem whose resident loader takes the firmware.
    std::snprintf(line, sizeof line, "%s.EXE %s 0x%04X %d %lu %s %s Reload%s\n", PROGRAM_NAME,
                  run_settings.colour_text, static_cast<unsigned>(line_address),
                  static_cast<int>(line_irq), static_cast<unsigned long>(line_speed),
                  run_settings.firmware_file, run_settings.family_text,
                  early_parallel_firmware == 1 ? " Rom" : "");
    if (recovery_file_write(log_file_name, line) == 1) return 1;

    // Without its LOG an interrupted upload could not be taken up again: nothing is sent, and the
    // run counts as failed.
    program_mark_failed();
    char message[LINE_SIZE];
    std::snprintf(message, sizeof message, " Unable to Create Log File: %s ", log_file_name);
    box_message(-1, MESSAGE_ROW, message, nullptr, nullptr, nullptr);
    status_colours_set();
    status_line(screen_metrics.last_row, STATUS_CENTRE, 1, PRESS_ANY_KEY);
    wait_for_key();
    return -1;
}
