#include "driver/recovery_files.h"
#include "driver/exit_status.h"

#include <cstdio>
#include <cstring>

#include "driver/guidance_pages.h"
#include "driver/pass_record.h"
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

const char DIRECTORY_IN_USE[] =
    "\nAnother %s is running in this directory; %s and %s\n"
    "belong to it. One directory serves one modem at a time: wait for that run to\n"
    "end, or start the run for another modem in a directory of its own.\n";

// The directory part of a DOS path ("" for a bare name), to write the temporary file beside it.
bool directory_of(const char* name, char* out, size_t size) {
    const char* base = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '\\' || *p == ':') base = p + 1;
    }
    const size_t length = static_cast<size_t>(base - name);
    if (length + 1 > size) return false;
    std::memcpy(out, name, length);
    out[length] = '\0';
    return true;
}

// Writes line as the whole content of the file name: into a new file of a unique name beside it
// first (one that only this run can have made, so no file of the user's and no link is written
// through), then, once it is closed and so on disk, in place of the old file in one step.
// 1 written; -1 not, and then the old file is as it was and no temporary file is left.
int recovery_file_write(const char* name, const char* line) {
    recovery_file_close();
    RecoveryFileSlot& slot = recovery_file_slot;
    char directory[sizeof slot.path];
    if (!directory_of(name, directory, sizeof directory)) return -1;
    slot.file = dos_create_unique(directory, slot.path, sizeof slot.path);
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

void recovery_files_claim() {
    if (dos_directory_lock() != 0) return;
    char message[2 * PATH_FIELD_SIZE + 256];
    std::snprintf(message, sizeof message, DIRECTORY_IN_USE, PROGRAM_NAME, log_file_name,
                  batch_file_name);
    console_write(message);
    dos_exit(EXIT_DIRECTORY_IN_USE);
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
    if (recovery_file_write(log_file_name, line) == 1) {
        pass_record_upload_begin(1);
        return 1;
    }

    // Without its LOG an interrupted upload could not be taken up again: nothing is sent, and the
    // run counts as failed.
    program_mark_failed();
    char message[LINE_SIZE];
    std::snprintf(message, sizeof message, " Unable to Create Log File: %s ", log_file_name);
    pass_record_outcome(PassOutcome::stopped, message);
    box_message(-1, MESSAGE_ROW, message, nullptr, nullptr, nullptr);
    status_colours_set();
    status_line(screen_metrics.last_row, STATUS_CENTRE, 1, PRESS_ANY_KEY);
    wait_for_key();
    return -1;
}
