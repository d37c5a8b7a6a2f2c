#include "firmware/srecord.h"

#include <cstring>

UpdateFiles update_files;
RecordFileSlot record_file_slot;

namespace {

// Type (2) and count (2) characters before the first counted byte; each byte is two characters.
constexpr size_t RECORD_HEAD = 4;

int8_t digit_value(char c) {
    auto value = static_cast<int8_t>(static_cast<uint8_t>(c) - '0');
    if (value > 9) value = static_cast<int8_t>(value - 7);
    return value;
}

// The characters of the record: those before its line end.
size_t record_length(const char* line) {
    return std::strcspn(line, "\r\n");
}

}  // namespace

void srecord_reset() {
    update_files = UpdateFiles{};
    std::strcpy(update_files.serial_bootstrap_name, BOOTSTRAP_FILE_SERIAL);
    std::strcpy(update_files.parallel_bootstrap_name, BOOTSTRAP_FILE_PARALLEL);
    record_file_slot.file = nullptr;
}

void record_file_close() {
    if (record_file_slot.file != nullptr) dos_fclose(record_file_slot.file);
    record_file_slot.file = nullptr;
}

uint8_t hex_pair_value(const char* pair) {
    return static_cast<uint8_t>(16 * digit_value(pair[0]) + digit_value(pair[1]));
}

int16_t check_record_line(const char* line) {
    if (line[0] == '\0' || line[0] == '\n' || line[0] == '\r') return 0;
    if (line[0] != 'S' || (line[1] != '3' && line[1] != '7')) return -1;
    size_t length = record_length(line);
    if (length < RECORD_HEAD) return -1;
    uint8_t count = hex_pair_value(line + 2);
    // The count byte, the bytes it counts and the checksum must all stand on the line.
    if (length < RECORD_HEAD + 2u * count) return -1;
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + hex_pair_value(line + 2 + 2 * i));
    uint8_t checksum = hex_pair_value(line + 2 + 2u * count);
    return static_cast<uint8_t>(sum + checksum) == 0xFF ? 1 : -1;
}

int16_t check_record_file(const char* path) {
    record_file_close();
    record_file_slot.file = dos_fopen(path, "r");
    if (record_file_slot.file == nullptr) return -1;
    if (dos_file_size(record_file_slot.file) > RECORD_FILE_MAX_BYTES) {
        record_file_close();
        return -1;
    }
    char line[RECORD_LINE_BUFFER_SIZE];
    int s3 = 0, s7 = 0;
    while (dos_fgets(line, RECORD_LINE_BUFFER_SIZE, record_file_slot.file) != nullptr) {
        int16_t kind = check_record_line(line);
        if (kind == 0) continue;
        // The uploads stop at the S7 record: a record after it would never be sent, and the
        // modem would take the part before it for the whole image.
        if (kind == -1 || s7 != 0) {
            record_file_close();
            return -1;
        }
        if (line[1] == '3') {
            // More records than the counters hold cannot be shown or sent.
            if (++s3 >= INT16_MAX) {
                record_file_close();
                return -1;
            }
        } else {
            ++s7;
        }
    }
    record_file_close();
    return s7 == 1 && s3 >= 1 ? static_cast<int16_t>(s3 + 1) : -1;
}

uint32_t name_digits_value(const char* text, int length) {
    uint32_t value = 0;
    for (int i = 0; i < length && text[i] != '\0'; ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return value;
}

int find_firmware_file(const char* pattern) {
    // The version stands in the three characters after "V34".
    constexpr int VERSION_AT = 3, VERSION_LENGTH = 3;
    DosFindData found{};
    char taken[sizeof found.name] = "";
    uint32_t taken_version = 0;
    for (int more = dos_find_first(pattern, 0, &found); more == 1; more = dos_find_next(&found)) {
        uint32_t version = std::strlen(found.name) > VERSION_AT
                               ? name_digits_value(found.name + VERSION_AT, VERSION_LENGTH)
                               : 0;
        if (taken[0] == '\0' || version > taken_version) {
            std::memcpy(taken, found.name, sizeof taken);
            taken[sizeof taken - 1] = '\0';
            taken_version = version;
        }
    }
    if (taken[0] == '\0') return 0;
    std::strcpy(run_settings.firmware_file, taken);
    return 1;
}

void strip_line_end(char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n'))
        text[--length] = '\0';
}

const char* path_shown(char (&shown)[SHOWN_PATH_SIZE], const char* path, int room) {
    if (room > SHOWN_PATH_SIZE - 1) room = SHOWN_PATH_SIZE - 1;
    if (room < 4) room = 4;
    const size_t length = std::strlen(path);
    if (length <= static_cast<size_t>(room)) {
        std::memcpy(shown, path, length + 1);
        return shown;
    }
    const size_t kept = static_cast<size_t>(room) - 3;
    std::memcpy(shown, "...", 3);
    std::memcpy(shown + 3, path + length - kept, kept + 1);
    return shown;
}
