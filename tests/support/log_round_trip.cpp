/*
 * Checks that the settings of an upgrade survive being written to the LOG and read back. It fills
 * in what the parsed settings leave open, sets the global line variables and run_settings, writes
 * the LOG, resets run_settings and replays the LOG into it. An empty result means that the
 * settings agree or that no single firmware file was found; otherwise the text says what went
 * wrong.
 */
#include "support/log_round_trip.h"

#include <cstdio>
#include <cstring>

#include "driver/recovery_files.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "machine/platform.h"
#include "modem/modem_discovery.h"

namespace test_support {
namespace {

std::string log_text() {
    DosFile* file = dos_fopen(log_file_name, "r");
    if (file == nullptr) return "<no LOG>";
    std::string text;
    char line[256];
    while (dos_fgets(line, sizeof line, file) != nullptr)
        text += line;
    dos_fclose(file);
    return text;
}

}  // namespace

std::string log_round_trip(const RunSettings& parsed, bool early) {
    // What the upgrade has in force when it writes the LOG.
    RunSettings upgrade = parsed;
    const ModemFamily family = parsed.file_family_known ? parsed.file_family : parsed.family_wanted;
    if (upgrade.firmware_file[0] == '\0') {
        // The search is given only a pattern and leaves the name in run_settings, so the settings
        // are loaded first and the name is copied back into upgrade.
        run_settings = upgrade;
        if (find_firmware_file(family == FAMILY_SERIAL ? FIRMWARE_PATTERN_SERIAL
                                                       : FIRMWARE_PATTERN_PARALLEL) != 1) {
            return "";  // no file to upgrade with: the upgrade stops before any LOG
        }
        std::memcpy(upgrade.firmware_file, run_settings.firmware_file, PATH_FIELD_SIZE);
    }
    std::snprintf(upgrade.family_text, SHORT_TEXT_SIZE, "%s",
                  family == FAMILY_SERIAL ? "Serial" : "Parallel");
    std::snprintf(upgrade.colour_text, SHORT_TEXT_SIZE, "%s", upgrade.colour ? "Color" : "Mono");
    // An address of 0 counts as not set, and the irq then takes its default too, whatever port_irq
    // holds.
    line_address = parsed.port_address != 0 ? parsed.port_address : 0x3F8;
    line_irq = parsed.port_address != 0 ? parsed.port_irq : 4;
    line_speed = early ? 9600 : parsed.upload_speed != 0 ? parsed.upload_speed : 38400;
    early_parallel_firmware = early ? 1 : 0;
    run_settings = upgrade;
    if (write_reload_log() != 1) return "the LOG could not be written";

    // The next run: "orventup LOG".
    run_settings_reset(upgrade.colour ? 0 : 1);
    if (replay_reload_log(run_settings) != 1) return "the LOG could not be read";
    const RunSettings& back = run_settings;
    std::string differs;
    // Collects each mismatch instead of stopping at the first: a wrong irq and speed give "irq
    // speed differ; LOG: " and then the LOG itself.
    auto expect = [&](bool same, const char* what) {
        if (!same) differs += std::string(what) + " ";
    };
    expect(back.port_address == line_address, "address");
    expect(back.port_irq == line_irq, "irq");
    expect(back.upload_speed == line_speed, "speed");
    expect(std::strcmp(back.firmware_file, upgrade.firmware_file) == 0, "file");
    expect(back.file_family_known && back.file_family == family, "file_family");
    expect(back.family_wanted == family, "family");
    expect(back.colour == upgrade.colour, "colour");
    expect(back.reload == 1, "reload");
    expect(back.rom_option == (early ? ROM_OPTION_ROM : ROM_OPTION_NONE), "rom");
    return differs.empty() ? "" : differs + "differ; LOG: " + log_text();
}

}  // namespace test_support
