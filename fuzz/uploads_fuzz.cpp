// The download entries and the three uploads as they read the modem's texts and acknowledgements:
// the first input byte chooses the step and the line speed, the rest is the script of a modem on
// COM1 whose answers arrive in pieces (see fuzz::ScriptedModem). Whatever the modem says, each step
// ends with a result it documents, never hangs, and puts nothing on the line but its commands and
// the records of its files. (A send that a held XOFF cut short stays sent: such a start of a line
// runs on into whatever the program sends next.)
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "driver/run_settings.h"
#include "firmware/bootstrap_upload.h"
#include "firmware/download_entry.h"
#include "firmware/firmware_upload.h"
#include "firmware/resident_upload.h"
#include "firmware/srecord.h"
#include "fuzz_support.h"
#include "modem/at_exchange.h"
#include "modem/modem_discovery.h"
#include "pc/machine.h"
#include "support/uploads_harness.h"
#include "virtual_modem/samples.h"

namespace {

constexpr int BOOTSTRAP_RECORDS = 3;
constexpr int FIRMWARE_RECORDS = 4;
constexpr uint32_t SPEEDS[4] = {57600, 38400, 19200, 9600};

bool one_of(int value, std::initializer_list<int> allowed) {
    for (int a : allowed) {
        if (value == a) return true;
    }
    return false;
}

struct Step {
    const char* name;
    void (*run)();
};

const Step STEPS[] = {
    {"download_entry",
     [] {
         FUZZ_CHECK(one_of(enter_download_mode(), {0, 1}));
     }},
    {"resident_entry",
     [] {
         FUZZ_CHECK(one_of(enter_resident_download(), {0, 1}));
     }},
    {"bootstrap", [] { FUZZ_CHECK(upload_bootstrap() == 1); }},
    {"firmware",
     [] {
         FUZZ_CHECK(one_of(upload_firmware(0), {-1, 1}));
     }},
    {"firmware_reload",
     [] {
         FUZZ_CHECK(one_of(upload_firmware(1), {-1, 1}));
     }},
    {"resident",
     [] {
         FUZZ_CHECK(one_of(upload_firmware_resident(0), {-1, 1}));
     }},
    {"serial_upgrade",
     [] {
         if (enter_download_mode() != 1) return;
         FUZZ_CHECK(upload_bootstrap() == 1);
         if (upload_firmware(0) != 1) return;
         FUZZ_CHECK(one_of(modem_identify(), {0, 1, 2}));
     }},
};
constexpr size_t STEP_COUNT = sizeof STEPS / sizeof STEPS[0];

// The record lines of a file as the program sends them (line ends cut).
void add_record_lines(const std::string& text, std::set<std::string>& lines) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        lines.insert(text.substr(start, end - start));
        start = end + 2;
    }
}

// Whether line is made of starts of allowed lines (each one whole, or cut short by a send that ran
// out of time).
bool made_of_allowed(const std::string& line, const std::set<std::string>& allowed) {
    std::vector<bool> reached(line.size() + 1, false);
    reached[0] = true;
    for (size_t at = 0; at < line.size(); ++at) {
        if (!reached[at]) continue;
        for (const std::string& whole : allowed) {
            for (size_t k = 0; k < whole.size() && at + k < line.size() && whole[k] == line[at + k];
                 ++k)
                reached[at + k + 1] = true;
        }
    }
    return reached[line.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Step& step = STEPS[(data[0] & 0x0F) % STEP_COUNT];
    const uint32_t speed = SPEEDS[(data[0] >> 4) & 3];

    test_support::UploadRig rig;
    const std::string firmware = rig.write_firmware("V1.300-V34_DS", FIRMWARE_RECORDS);
    const std::string bootstrap = rig.write_bootstrap('S', BOOTSTRAP_RECORDS);
    std::set<std::string> allowed = {"AT**", "AT**0", "AT**1", "AT**2", "ATI3", "AT"};
    add_record_lines(
        vmodem::records_text(vmodem::sample_firmware("V1.300-V34_DS", FIRMWARE_RECORDS)), allowed);
    add_record_lines(vmodem::records_text(vmodem::sample_bootstrap('S', BOOTSTRAP_RECORDS)),
                     allowed);
    fuzz::ScriptedModem modem(data + 1, size - 1);
    try {
        rig.run(speed, [&] {
            std::snprintf(run_settings.firmware_file, sizeof run_settings.firmware_file, "%s",
                          firmware.c_str());
            std::snprintf(update_files.bootstrap_file, sizeof update_files.bootstrap_file, "%s",
                          bootstrap.c_str());
            update_files.firmware_record_count = check_record_file(firmware.c_str());
            update_files.bootstrap_record_count = check_record_file(bootstrap.c_str());
            FUZZ_CHECK(update_files.firmware_record_count == FIRMWARE_RECORDS);
            step.run();
            FUZZ_CHECK(reply_buffer[REPLY_LIMIT] == '\0');
        });
    } catch (const pc::MachineTimeout&) {
        std::fprintf(stderr, "%s: hung on the virtual-time machine\n", step.name);
        FUZZ_CHECK(false);
    }
    for (const std::string& line : modem.lines()) {
        if (!made_of_allowed(line, allowed)) {
            std::fprintf(stderr, "%s: sent a line of its own: '%s'\n", step.name, line.c_str());
            FUZZ_CHECK(false);
        }
    }
    return 0;
}
