// What the fuzz targets share: a check that keeps the input as a finding, exact-size copies of the
// input as text, a scratch directory for the files the program reads, and the checks that hold for
// any run settings the parsers leave behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/run_settings.h"
#include "pc/bus.h"
#include "pc/byte_endpoint.h"

// A failed check aborts, so that libFuzzer keeps the input that broke the rule.
#define FUZZ_CHECK(condition) \
    ((condition) ? void(0) : fuzz::check_failed(#condition, __FILE__, __LINE__))

namespace fuzz {

[[noreturn]] void check_failed(const char* condition, const char* file, int line);

// The input as a zero-terminated text in a heap block of exactly size + 1 bytes, so that a read
// past the terminating zero is a finding of AddressSanitizer. A zero byte inside ends the text
// early, as it would for the program.
std::unique_ptr<char[]> exact_text(const uint8_t* data, size_t size);

// A fresh directory under the system's temporary directory becomes the current directory for the
// rest of the process (removed at exit), with the files the parsers look for: V34100DS.S37,
// V34087DP.S37, FW\V34121DS.S37 and, when log_line is given, ORVENTUP.LOG holding it.
void scratch_directory_enter(const char* log_line = nullptr);
// Writes bytes exactly as given into a file of the scratch directory.
void file_write(const char* name, const uint8_t* data, size_t size);

// The rules every RunSettings obeys after a parse or a replay, whatever the input: addresses, IRQs
// and speeds from their tables, texts terminated inside their fields, a stored firmware file that
// exists and is in upper case.
void check_run_settings(const RunSettings& settings);

// Splits data into pieces at each zero byte (the last piece need not end with one).
std::vector<std::string> zero_separated(const uint8_t* data, size_t size);

// The modem's side of a COM port of the present machine, played from fuzz input. Each line the
// program sends (ended by CR; LFs dropped, empty lines ignored) is answered by the next reply of
// the script, which arrives in pieces. A piece is a header byte and up to 31 bytes: bits 0 to 4 of
// the header are the piece's length, bits 5 and 6 the pause before it (none, 1, 10 or 40 ticks),
// and bit 7 marks the last piece of a reply. Once the script is used up the modem is silent.
class ScriptedModem {
  public:
    ScriptedModem(const uint8_t* data, size_t size, int com = 1);
    ~ScriptedModem();
    ScriptedModem(const ScriptedModem&) = delete;
    ScriptedModem& operator=(const ScriptedModem&) = delete;

    // The lines the program has sent so far, without their CR.
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    void transmitted(uint8_t byte);
    void answer();

    std::vector<uint8_t> script_;
    size_t at_ = 0;
    std::vector<std::string> lines_;
    std::string line_;
    std::shared_ptr<pc::ByteEndpoint> endpoint_;
};

// One period of the system timer in machine time.
constexpr pc::Time TICK = pc::PIT_TICK;

}  // namespace fuzz
