/*
 * Gives the fuzz targets their working files, cuts raw input into texts, checks parsed settings
 * and plays a serial peer. scratch_directory_enter comes before anything that uses relative file
 * names, since it changes the current directory for file_write and for the existence test in
 * check_run_settings. ScriptedModem is driven by a callback: transmitted bytes gather into a line,
 * and a CR that completes one makes answer schedule the next reply in machine time. A broken rule
 * or failed set-up step ends in check_failed, which aborts the process.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "machine/platform.h"
#include "pc/serial_backend.h"

namespace fuzz {
namespace {

std::string scratch;

// Runs as an exit handler, so an abort from a failed check leaves the directory in place. The
// error_code overload reports a failed removal without throwing during exit.
void scratch_remove() {
    std::error_code ignored;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ignored);
}

bool terminated_within(const char* field, size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

}  // namespace

void check_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    std::abort();
}

std::unique_ptr<char[]> exact_text(const uint8_t* data, size_t size) {
    auto text = std::make_unique<char[]>(size + 1);
    // Empty input may come with a null pointer, which memcpy must not be given even for a length
    // of zero.
    if (size > 0) std::memcpy(text.get(), data, size);
    text[size] = '\0';
    return text;
}

void scratch_directory_enter(const char* log_line) {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string.
    std::string templ = (std::filesystem::temp_directory_path() / "orvfzXXXXXX").string();
    FUZZ_CHECK(::mkdtemp(templ.data()) != nullptr);
    scratch = templ;
    std::atexit(scratch_remove);
    FUZZ_CHECK(::chdir(scratch.c_str()) == 0);
    std::filesystem::create_directory("FW");
    const char record[] = "S3090000000001020304EC\r\nS70500000000FA\r\n";
    for (const char* name : {"V34100DS.S37", "V34087DP.S37", "FW/V34121DS.S37"})
        file_write(name, reinterpret_cast<const uint8_t*>(record), sizeof record - 1);
    if (log_line != nullptr)
        file_write("ORVENTUP.LOG", reinterpret_cast<const uint8_t*>(log_line),
                   std::strlen(log_line));
}

void file_write(const char* name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name, "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
    // Buffered bytes may reach the disk only here, so a write error can first show at the close.
    FUZZ_CHECK(std::fclose(file) == 0);
}

void check_run_settings(const RunSettings& s) {
    FUZZ_CHECK(s.port_address == 0 || s.port_address == 0x3F8 || s.port_address == 0x2F8 ||
               s.port_address == 0x3E8 || s.port_address == 0x2E8);
    FUZZ_CHECK(s.port_irq == 0 || s.port_irq == 2 || s.port_irq == 3 || s.port_irq == 4 ||
               s.port_irq == 5 || s.port_irq == 7 || s.port_irq == 8);
    // Zero passes without a table row, as it does for the address and IRQ above.
    bool speed_known = s.upload_speed == 0;
    for (const SpeedRow& row : SPEED_TABLE)
        speed_known = speed_known || row.speed == s.upload_speed;
    FUZZ_CHECK(speed_known);
    FUZZ_CHECK(s.rom_option <= ROM_OPTION_RAM);
    FUZZ_CHECK(terminated_within(s.firmware_file, sizeof s.firmware_file));
    FUZZ_CHECK(terminated_within(s.given_firmware_file, sizeof s.given_firmware_file));
    FUZZ_CHECK(terminated_within(s.family_text, sizeof s.family_text));
    FUZZ_CHECK(terminated_within(s.colour_text, sizeof s.colour_text));
    FUZZ_CHECK(terminated_within(s.missing_firmware_file, sizeof s.missing_firmware_file));
    FUZZ_CHECK(s.family_text[0] == '\0' || std::strcmp(s.family_text, "Serial") == 0 ||
               std::strcmp(s.family_text, "Parallel") == 0);
    if (s.firmware_file[0] != '\0') {
        FUZZ_CHECK(s.file_family_known == 1);
        FUZZ_CHECK(dos_file_exists(s.firmware_file) == 1);
        for (const char* c = s.firmware_file; *c != '\0'; ++c)
            FUZZ_CHECK(!(*c >= 'a' && *c <= 'z'));
    }
    if (s.file_given) FUZZ_CHECK(std::strcmp(s.given_firmware_file, s.firmware_file) == 0);
}

std::vector<std::string> zero_separated(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            // A zero as the last byte opens no further piece: "a",0 gives one piece, while "a",0,0
            // gives "a" and an empty one. Empty input still gives one empty piece.
            if (i + 1 < size) pieces.emplace_back();
        } else {
            pieces.back().push_back(static_cast<char>(data[i]));
        }
    }
    return pieces;
}

ScriptedModem::ScriptedModem(const uint8_t* data, size_t size, int com)
    : script_(data, data + size), endpoint_(pc::byte_endpoint_attach(com)) {
    endpoint_->on_byte([this](uint8_t byte) { transmitted(byte); });
}

ScriptedModem::~ScriptedModem() {
    // The callback holds this object's address and the endpoint is shared, so it is detached
    // before the members go.
    endpoint_->on_byte(nullptr);
}

void ScriptedModem::transmitted(uint8_t byte) {
    if (byte == '\r' && !line_.empty()) {
        lines_.push_back(std::move(line_));
        // A moved-from string has unspecified contents; clearing it makes the next line start
        // empty.
        line_.clear();
        answer();
    } else if (byte != '\r' && byte != '\n') {
        line_.push_back(static_cast<char>(byte));
    }
}

// Header 0xA3, for example, waits one tick, sends three bytes and ends the reply. The position in
// the script carries over to the next line.
void ScriptedModem::answer() {
    static constexpr pc::Time PAUSES[4] = {0, TICK, 10 * TICK, 40 * TICK};
    const pc::Time spacing = pc::character_nanos(endpoint_->port()->format());
    pc::Time when = pc::now() + spacing;
    while (at_ < script_.size()) {
        const uint8_t header = script_[at_++];
        // A script that ends inside a piece yields a shorter piece, so the copy stays within the
        // data.
        const size_t length = std::min<size_t>(header & 0x1F, script_.size() - at_);
        when += PAUSES[(header >> 5) & 3];
        endpoint_->send_at(when, std::string(script_.begin() + static_cast<long>(at_),
                                             script_.begin() + static_cast<long>(at_ + length)));
        at_ += length;
        // Moves past the time the piece takes on the line, so the next pause counts from its end.
        when += length * spacing;
        if (header & 0x80) break;
    }
}

}  // namespace fuzz
