// The command line: the input is the arguments, separated by zero bytes, each in a block of its
// own size. The end of the process by dos_exit comes back as the exit code of pc::run_process.
// A LOG of a serial upgrade lies in the current directory for the keyword "log".
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "machine/platform.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

constexpr size_t MAX_ARGUMENTS = 24;

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::scratch_directory_enter(
        "ORVENTUP.EXE Color 0x03F8 4 38400 V34100DS.S37 Serial Reload\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces = fuzz::zero_separated(data, size);
    if (pieces.size() > MAX_ARGUMENTS) pieces.resize(MAX_ARGUMENTS);
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<char*> args = {const_cast<char*>("ORVENTUP.EXE")};
    for (const std::string& piece : pieces) {
        blocks.push_back(
            fuzz::exact_text(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
        args.push_back(blocks.back().get());
    }
    args.push_back(nullptr);

    run_settings_reset(1);
    pc::console_clear();
    bool returned = false;
    int code = pc::run_process([&] {
        parse_command_line(static_cast<int>(args.size() - 1), args.data(), run_settings);
        returned = true;
    });
    const std::string& out = pc::console_output();
    FUZZ_CHECK(code == 0 || code == 1);
    if (returned) {
        // A command line that makes a run has printed nothing, and names both address and IRQ or
        // neither.
        FUZZ_CHECK(code == 0 && out.empty());
        FUZZ_CHECK((run_settings.port_address == 0) == (run_settings.port_irq == 0));
        FUZZ_CHECK(run_settings.prompts || run_settings.port_address != 0);
    } else if (code == 1) {
        FUZZ_CHECK(starts_with(out, "\nORVENTUP Illegal Parameter: '") ||
                   out == "\nUnable to read file: ORVENTUP.LOG\n" ||
                   out == "\nPlease Specify Both Address and Irq\n" ||
                   out == "\nFor 'NOPROMPT' Please Specify Both Address and Irq\n");
    } else {
        FUZZ_CHECK(starts_with(out, "\n\n\n\nUsage: ORVENTUP "));
    }
    fuzz::check_run_settings(run_settings);
    return 0;
}
