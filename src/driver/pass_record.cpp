#include "driver/pass_record.h"

#include <cstdio>
#include <cstring>

#include "driver/exit_status.h"
#include "driver/text_rules.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"

PassRecord pass_record;
PassRecordHook pass_record_hook = nullptr;

namespace {

using nlohmann::ordered_json;

// What the host gave; kept across passes and resets of the record.
struct PassHost {
    int64_t (*utc_millis)() = nullptr;
    std::string (*time_text)(int64_t) = nullptr;
    void (*facts)(PassRecord&) = nullptr;
    char devices[COM_PORTS][PASS_HOST_PATH_SIZE] = {};
};
PassHost host;

void notify(PassEvent event) {
    if (pass_record_hook != nullptr) pass_record_hook(event);
}

int64_t clock_millis() {
    return host.utc_millis != nullptr ? host.utc_millis() : 0;
}

// Appends text without its leading and trailing blanks, after one blank when field holds some.
void trimmed_append(char* field, int size, const char* text) {
    if (text == nullptr) return;
    while (*text == ' ')
        ++text;
    int length = static_cast<int>(std::strlen(text));
    while (length > 0 && text[length - 1] == ' ')
        --length;
    if (length == 0) return;
    const int used = static_cast<int>(std::strlen(field));
    std::snprintf(field + used, static_cast<size_t>(size - used), "%s%.*s", used > 0 ? " " : "",
                  length, text);
}

void text_copy(char* field, int size, const char* text) {
    std::snprintf(field, static_cast<size_t>(size), "%s", text != nullptr ? text : "");
}

// A moment of the host's clock as its text; null without a clock, where no moment is known.
ordered_json time_field(int64_t millis) {
    if (host.utc_millis == nullptr || host.time_text == nullptr) return nullptr;
    return host.time_text(millis);
}

ordered_json text_or_null(const char* text) {
    return text[0] == '\0' ? ordered_json(nullptr) : ordered_json(text);
}

}  // namespace

void pass_record_clock_set(int64_t (*utc_millis)(), std::string (*time_text)(int64_t)) {
    host.utc_millis = utc_millis;
    host.time_text = time_text;
}

void pass_record_device_set(int com, const char* device) {
    if (com < 1 || com > COM_PORTS || device == nullptr) return;
    text_copy(host.devices[com - 1], PASS_HOST_PATH_SIZE, device);
}

void pass_record_facts_set(void (*facts)(PassRecord& record)) {
    host.facts = facts;
}

void pass_record_begin() {
    pass_record_end();
    pass_record = PassRecord{};
    pass_record.pass = static_cast<uint16_t>(run_settings.loop_count + 1);
    pass_record.open = 1;
    pass_record.start_ms = clock_millis();
    pass_record.firmware_size = -1;
    notify(PassEvent::begun);
}

void pass_record_outcome(PassOutcome outcome, const char* line1, const char* line2) {
    const bool keep = outcome == PassOutcome::failed &&
                      pass_record.outcome == PassOutcome::stopped && pass_record.message[0] != '\0';
    pass_record.outcome = outcome;
    if (keep) return;
    pass_record.message[0] = '\0';
    trimmed_append(pass_record.message, PASS_MESSAGE_SIZE, line1);
    trimmed_append(pass_record.message, PASS_MESSAGE_SIZE, line2);
}

void pass_record_identified(ModemFamily family, const char* version) {
    text_copy(pass_record.family, SHORT_TEXT_SIZE, pass_family_name(family));
    pass_record.version_before[0] = '\0';
    trimmed_append(pass_record.version_before, PASS_VERSION_SIZE, version);
}

void pass_record_make(const char* answer) {
    text_copy(pass_record.make, PASS_VERSION_SIZE, answer);
}

void pass_record_result(const char* version, const char* elapsed_text, uint32_t elapsed_ms) {
    pass_record.version_after[0] = '\0';
    trimmed_append(pass_record.version_after, PASS_VERSION_SIZE, version);
    text_copy(pass_record.elapsed_text, sizeof pass_record.elapsed_text, elapsed_text);
    pass_record.elapsed_ms = elapsed_ms;
}

void pass_record_counter(int16_t counter) {
    if (counter < pass_record.counter) pass_record.records_done += pass_record.counter;
    pass_record.counter = counter;
}

void pass_record_command_mode() {
    pass_record.command_mode = 1;
}

void pass_record_upload_begin(int log_written) {
    if (log_written != 0) pass_record.log_written = 1;
    if (pass_record.uploading) return;
    pass_record.uploading = 1;
    notify(PassEvent::upload_begun);
}

void pass_record_upload_end() {
    if (!pass_record.uploading) return;
    pass_record.uploading = 0;
    notify(PassEvent::upload_ended);
}

void pass_record_end() {
    if (!pass_record.open) return;
    pass_record_upload_end();
    pass_record.open = 0;
    if (pass_record.outcome == PassOutcome::none) {
        pass_record.outcome =
            program_exit_code == EXIT_AS_CHOSEN ? PassOutcome::declined : PassOutcome::stopped;
    }
    pass_record.end_ms = clock_millis();
    pass_record.port_address = line_address;
    pass_record.port_irq = line_irq;
    pass_record.speed = pass_record.log_written ? line_speed : run_settings.upload_speed;
    text_copy(pass_record.firmware_file, PATH_FIELD_SIZE, run_settings.firmware_file);
    // A reload knows its family from the LOG, not from the modem.
    if (pass_record.family[0] == '\0' && run_settings.family_text[0] != '\0') {
        text_copy(pass_record.family, SHORT_TEXT_SIZE,
                  pass_family_name(keyword_matches(run_settings.family_text, "serial")
                                       ? FAMILY_SERIAL
                                       : FAMILY_PARALLEL));
    }
    pass_record.records_sent = pass_record.records_done + pass_record.counter;
    pass_record.exit_status = program_exit_code;
    const int com = com_of_address(pass_record.port_address);
    if (com != 0) text_copy(pass_record.device, PASS_HOST_PATH_SIZE, host.devices[com - 1]);
    if (host.facts != nullptr) host.facts(pass_record);
    notify(PassEvent::ended);
}

bool pass_record_loader_may_wait(const PassRecord& record) {
    const bool unsuccessful =
        record.outcome == PassOutcome::stopped || record.outcome == PassOutcome::failed;
    return unsuccessful && record.records_done + record.counter > 0 && !record.command_mode;
}

const char* pass_outcome_name(PassOutcome outcome) {
    switch (outcome) {
        case PassOutcome::upgraded:
            return "upgraded";
        case PassOutcome::reloaded:
            return "reloaded";
        case PassOutcome::stopped:
            return "stopped";
        case PassOutcome::failed:
            return "failed";
        case PassOutcome::declined:
        case PassOutcome::none:
            break;
    }
    return "declined";
}

const char* pass_family_name(ModemFamily family) {
    return family == FAMILY_SERIAL ? "serial" : "parallel";
}

ordered_json pass_port_json(uint16_t address, uint16_t irq) {
    const int com = com_of_address(address);
    char address_text[8];
    std::snprintf(address_text, sizeof address_text, "0x%03X", static_cast<unsigned>(address));
    return {{"com", com != 0 ? ordered_json("COM" + std::to_string(com)) : ordered_json(nullptr)},
            {"address", address_text},
            {"irq", irq},
            {"device", com != 0 ? text_or_null(host.devices[com - 1]) : ordered_json(nullptr)}};
}

ordered_json pass_record_json(const PassRecord& record) {
    ordered_json port = nullptr;
    if (record.port_address != 0) {
        port = pass_port_json(record.port_address, record.port_irq);
        port["device"] = text_or_null(record.device);
    }
    ordered_json firmware = nullptr;
    if (record.firmware_file[0] != '\0') {
        firmware = {{"file", record.firmware_file},
                    {"path", text_or_null(record.firmware_path)},
                    {"size", record.firmware_size >= 0 ? ordered_json(record.firmware_size)
                                                       : ordered_json(nullptr)},
                    {"sha256", text_or_null(record.firmware_sha256)}};
    }
    return {
        {"passes", record.pass},
        {"start", time_field(record.start_ms)},
        {"end", time_field(record.end_ms)},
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

std::string json_line(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string json_line(const nlohmann::json& object) {
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void pass_record_reset() {
    pass_record = PassRecord{};
    pass_record.firmware_size = -1;
    host = PassHost{};
}
