// The S-record files of the bootstrap loaders and the firmware: their check before an upload, the
// search for the newest firmware file, and the text helpers the uploads use.
//
// The program accepts only S3 data records and one S7 end record. It does not interpret addresses
// or data; it checks each record's form and checksum and counts the records for the progress box.
#pragma once

#include <cstdint>

#include "driver/run_settings.h"
#include "machine/platform.h"

inline constexpr char FIRMWARE_PATTERN_SERIAL[] = "V34???DS.S37";
inline constexpr char FIRMWARE_PATTERN_PARALLEL[] = "V34???DP.S37";
inline constexpr char BOOTSTRAP_FILE_SERIAL[] = "AMD_DS14.S37";
inline constexpr char BOOTSTRAP_FILE_PARALLEL[] = "AMD_DP14.S37";

// The check reads lines through a buffer of this size: at most 255 characters a read.
inline constexpr int RECORD_LINE_BUFFER_SIZE = 256;
// The largest record file the check reads. The counters hold at most 32766 S3 records and the
// check reads a record line of at most 255 characters, so every file the program can send holds
// less than 32767 x 257 bytes (8.4 MB) of records and line ends; twice that leaves room for blank
// lines and trailing blanks. A larger file cannot be sent: it is refused before one byte of it is
// read, so a file named by mistake (a disk image, a sparse file of a gigabyte) costs no time.
inline constexpr uint32_t RECORD_FILE_MAX_BYTES = 16u * 1024 * 1024;

struct UpdateFiles {
    char serial_bootstrap_name[PATH_FIELD_SIZE];
    char parallel_bootstrap_name[PATH_FIELD_SIZE];
    char bootstrap_file[PATH_FIELD_SIZE];  // the bootstrap in use
    int16_t bootstrap_record_count;        // -1 when bad
    int16_t firmware_record_count;         // -1 when bad
    int16_t record_counter;                // shown after "Record:" during an upload
};

// The one handle of the record file open at the moment (by the check or an upload); nullptr when
// none is.
struct RecordFileSlot {
    DosFile* file;
};

extern UpdateFiles update_files;
extern RecordFileSlot record_file_slot;

// Puts the bootstrap names in place and clears the counts and the slot. Files of an earlier run
// are gone with its machine, so the slot is cleared without closing.
void srecord_reset();
// Closes the file in the slot, if any, and clears the slot.
void record_file_close();

// 0 blank line, 1 valid S3 or S7 record, -1 anything else. Nothing beyond the line (up to its
// first CR, LF or terminating zero) is read.
int16_t check_record_line(const char* line);
// The byte of two characters by the digit rule ("0"-"9", "A"-"F"; others decode to other values).
uint8_t hex_pair_value(const char* pair);
// The record count of the file (S3 records plus the S7 record), or -1 when it cannot be opened or
// is bad. The S7 record must be the last record: only blank lines (and what follows a Ctrl-Z,
// which ends the file) may stand after it.
int16_t check_record_file(const char* path);
// The decimal number of the digits among the first length characters of text (others skipped).
uint32_t name_digits_value(const char* text, int length);
// Stores the matching file with the highest version number in run_settings.firmware_file (the
// earlier of equal ones). 1 found, 0 none matched (the name is left as it was).
int find_firmware_file(const char* pattern);
// Removes CR and LF characters from the end of text.
void strip_line_end(char* text);

// A file's path as the upload screens show it: the whole path when it has at most room characters,
// otherwise "..." and its last room - 3 characters, so that the file's own name stays in sight and
// the page or box keeps within the screen (one too wide is refused, and the window closes after it
// would no longer pair with the windows open). Writes into shown; returns shown.
constexpr int SHOWN_PATH_SIZE = 98;
const char* path_shown(char (&shown)[SHOWN_PATH_SIZE], const char* path, int room);
