// The command line: the input is the arguments, separated by zero bytes, each in a block of its
// own size. The end of the process by dos_exit comes back as the exit code of pc::run_process.
// A LOG of a serial upgrade lies in the current directory for the keyword "log". Every command line
// that is accepted must survive the LOG that an upgrade under it would write.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/run_settings.h"
#include "fuzz_support.h"
#include "machine/platform.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "support/log_round_trip.h"

namespace {

constexpr size_t MAX_ARGUMENTS = 24;

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

constexpr char LOG_LINE[] = "ORVENTUP.EXE Color 0x03F8 4 38400 V34100DS.S37 Serial Reload\r\n";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::scratch_directory_enter(LOG_LINE);
    // A host file whose name DOS could not hold, for the file rule to refuse.
    static const char RECORDS[] = "S3090000000001020304EC\r\nS70500000000FA\r\n";
    fuzz::file_write("V34 22DS.S37", reinterpret_cast<const uint8_t*>(RECORDS), sizeof RECORDS - 1);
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
        fuzz::check_run_settings(run_settings);
        // The LOG of its upgrade gives the same settings back, also as a resident loader's LOG.
        const RunSettings parsed = run_settings;
        const ModemFamily family =
            parsed.file_family_known ? parsed.file_family : parsed.family_wanted;
        FUZZ_CHECK(test_support::log_round_trip(parsed, false).empty());
        if (family == FAMILY_PARALLEL)
            FUZZ_CHECK(test_support::log_round_trip(parsed, true).empty());
        fuzz::file_write("ORVENTUP.LOG", reinterpret_cast<const uint8_t*>(LOG_LINE),
                         sizeof LOG_LINE - 1);
        run_settings = parsed;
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
