#include "apps/orventup/pass_json.h"

#include <cstdio>

#include "host/utc_time.h"
#include "machine/platform.h"

namespace {

using nlohmann::ordered_json;

ordered_json text_or_null(const std::string& text) {
    return text.empty() ? ordered_json(nullptr) : ordered_json(text);
}

// A moment of the host's clock as its text; null without a clock, where no moment is known.
ordered_json time_field(bool clock, int64_t millis) {
    if (!clock) return nullptr;
    return host::iso_time_text(millis);
}

}  // namespace

ordered_json pass_port_json(uint16_t address, uint16_t irq, const ComDevices& devices) {
    const int com = com_of_address(address);
    char address_text[8];
    std::snprintf(address_text, sizeof address_text, "0x%03X", static_cast<unsigned>(address));
    return {{"com", com != 0 ? ordered_json("COM" + std::to_string(com)) : ordered_json(nullptr)},
            {"address", address_text},
            {"irq", irq},
            {"device", com != 0 ? text_or_null(devices[com - 1]) : ordered_json(nullptr)}};
}

ordered_json pass_record_json(const PassRecord& record, const PassHostFacts& facts) {
    ordered_json port = nullptr;
    if (record.port_address != 0) {
        port = pass_port_json(record.port_address, record.port_irq, ComDevices{});
        port["device"] = text_or_null(facts.device);
    }
    ordered_json firmware = nullptr;
    if (record.firmware_file[0] != '\0') {
        firmware = {{"file", record.firmware_file},
                    {"path", text_or_null(facts.firmware_path)},
                    {"size", facts.firmware_size >= 0 ? ordered_json(facts.firmware_size)
                                                      : ordered_json(nullptr)},
                    {"sha256", text_or_null(facts.firmware_sha256)}};
    }
    return {
        {"passes", record.pass},
        {"start", time_field(facts.clock, facts.start_ms)},
        {"end", time_field(facts.clock, facts.end_ms)},
        {"outcome", pass_outcome_name(record.outcome)},
        {"exit_status", record.exit_status},
        {"message", record.message},
        {"port", port},
        {"speed", record.speed > 0 ? ordered_json(record.speed) : ordered_json(nullptr)},
        {"firmware", firmware},
        {"family", text_or_null(record.family)},
        {"version_before", text_or_null(record.version_before)},
        {"version_after", text_or_null(record.version_after)},
        {"make", text_or_null(record.make)},
        {"records_sent", record.records_sent},
        {"log_written", record.log_written != 0},
        {"elapsed_seconds", record.elapsed_text[0] != '\0'
                                ? ordered_json(record.elapsed_ms / 1000.0)
                                : ordered_json(nullptr)},
    };
}
