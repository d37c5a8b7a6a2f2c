// The S-record check: every line of the input through check_record_line, and the whole input as a
// file through check_record_file, as the upgrade checks the bootstrap and the firmware.
#include <cstring>
#include <string>

#include "firmware/srecord.h"
#include "fuzz_support.h"

namespace {

// The record count of the input when it holds only plain lines (no CR, Ctrl-Z or zero byte, none
// longer than the check's buffer takes): S3 lines plus the S7 line. -2 when it is not so plain.
int plain_record_count(const std::string& input) {
    int s3 = 0, s7 = 0;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        if (line.size() >= RECORD_LINE_BUFFER_SIZE - 1 ||
            line.find_first_of(std::string("\r\x1A\0", 3)) != std::string::npos) {
            return -2;
        }
        if (line.starts_with("S3")) ++s3;
        if (line.starts_with("S7")) ++s7;
        start = end + 1;
    }
    return s7 == 1 && s3 >= 1 ? s3 + 1 : -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::scratch_directory_enter();
    srecord_reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each line on its own, in a block that ends with its terminating zero.
    bool every_line_good = true;
    size_t start = 0;
    while (start <= size) {
        const uint8_t* end =
            static_cast<const uint8_t*>(std::memchr(data + start, '\n', size - start));
        size_t length = end == nullptr ? size - start : static_cast<size_t>(end - data) - start;
        auto line = fuzz::exact_text(data + start, length);
        int16_t kind = check_record_line(line.get());
        FUZZ_CHECK(kind == -1 || kind == 0 || kind == 1);
        if (kind == 1) FUZZ_CHECK(line[0] == 'S' && (line[1] == '3' || line[1] == '7'));
        every_line_good = every_line_good && kind != -1;
        start += length + 1;
    }

    fuzz::file_write("FUZZ.S37", data, size);
    int16_t count = check_record_file("FUZZ.S37");
    FUZZ_CHECK(count == -1 || count >= 2);
    FUZZ_CHECK(record_file_slot.file == nullptr);
    int plain = plain_record_count(std::string(reinterpret_cast<const char*>(data), size));
    if (plain != -2) {
        // A plain file is checked line by line as above.
        FUZZ_CHECK(count == (every_line_good ? plain : -1));
    }
    return 0;
}
