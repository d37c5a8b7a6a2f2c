#include "driver/run_events.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "driver/exit_status.h"
#include "driver/run_settings.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/platform.h"
#include "modem/modem_discovery.h"

namespace {

using nlohmann::json;

constexpr int DEVICE_FIELD_SIZE = 256;
constexpr int MESSAGE_FIELD_SIZE = 160;
constexpr int VERSION_FIELD_SIZE = 64;
// Record counters go out at most once in this many ticks (about 0.22 s), and at least once a
// record when records are slower: the watcher sees the counter move more than twice a second.
constexpr uint32_t RECORDS_GAP_TICKS = 4;

const char* const STAGE_NAMES[] = {
    "checking files", "search",   "identification", "download entry", "bootstrap",
    "erase",          "firmware", "resident",       "result",
};

struct RunEvents {
    void (*write)(const char*, size_t) = nullptr;
    int64_t (*utc_millis)() = nullptr;
    std::string (*time_text)(int64_t) = nullptr;
    std::string (*end_report)() = nullptr;
    char devices[COM_PORTS][DEVICE_FIELD_SIZE] = {};
    // The pass now running: 0 while none is open.
    int pass_open = 0;
    int passes = 0;
    int64_t pass_start = 0;
    char message[MESSAGE_FIELD_SIZE] = {};
    char version_before[VERSION_FIELD_SIZE] = {};
    char version_after[VERSION_FIELD_SIZE] = {};
    RunStage upload_stage = RunStage::firmware;
    int16_t upload_records = 0;
    // Records sent: those of uploads finished in the pass, and the counter of the one running.
    int32_t records_done = 0;
    int16_t last_counter = 0;
    uint32_t last_records_tick = 0;
    bool records_sent_once = false;
    bool records_behind = false;  // a counter not yet sent
};

RunEvents events;

int64_t clock_millis() {
    return events.utc_millis != nullptr ? events.utc_millis() : 0;
}

// A moment of the host's clock as its text; null without a clock, where no moment is known.
json time_field(int64_t millis) {
    if (events.utc_millis == nullptr || events.time_text == nullptr) return nullptr;
    return events.time_text(millis);
}

void emit(json& object) {
    if (events.write == nullptr) return;
    object["pass"] = events.passes;
    // Texts from the modem may hold any byte: replaced, never a failure.
    const std::string line = object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    events.write(line.data(), line.size());
}

// Copies text into a field without the blanks around it.
void trimmed_copy(char* field, size_t size, const char* text) {
    while (*text == ' ')
        ++text;
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        --length;
    if (length >= size) length = size - 1;
    std::memcpy(field, text, length);
    field[length] = '\0';
}

json port_object() {
    const uint16_t address = line_address != 0 ? line_address : run_settings.port_address;
    const uint16_t irq = line_address != 0 ? line_irq : run_settings.port_irq;
    const int com = com_of_address(address);
    char address_text[8];
    std::snprintf(address_text, sizeof address_text, "0x%03X", address);
    json port = {{"com", com != 0 ? "COM" + std::to_string(com) : std::string()},
                 {"address", address_text},
                 {"irq", irq}};
    port["device"] = com != 0 ? json(events.devices[com - 1]) : json(nullptr);
    return port;
}

void records_send() {
    events.records_sent_once = true;
    events.records_behind = false;
    events.last_records_tick = tick_count_get();
    json object = {{"event", "records"},
                   {"stage", run_stage_name(events.upload_stage)},
                   {"record", events.last_counter},
                   {"records", events.upload_records}};
    emit(object);
}

// The counter held back by the gap goes out before anything that follows it.
void records_catch_up() {
    if (events.records_behind) records_send();
}

void pass_begin() {
    if (events.pass_open != 0) return;
    events.pass_open = 1;
    events.passes += 1;
    events.pass_start = clock_millis();
    events.message[0] = '\0';
    events.version_before[0] = '\0';
    events.version_after[0] = '\0';
    events.records_done = 0;
    events.last_counter = 0;
    events.records_sent_once = false;
    events.records_behind = false;
}

const char* outcome_of(int result, int reload) {
    if (result == 1) return reload == 1 ? "reloaded" : "upgraded";
    if (result == -1) return "failed";
    return program_exit_code == EXIT_FAILED ? "stopped" : "declined";
}

// The pass's end with the fields of its report: what a station keeps of each pass.
json pass_report(int result, int reload) {
    const int64_t end = clock_millis();
    json firmware = {{"file", run_settings.firmware_file}, {"size", nullptr}, {"sha256", nullptr}};
    json report = {
        {"event", "end"},
        {"start", time_field(events.pass_start)},
        {"end", time_field(end)},
        {"outcome", outcome_of(result, reload)},
        {"exit_status", program_exit_code},
        {"message", events.message},
        {"port", port_object()},
        {"speed", line_speed},
        {"firmware", firmware},
        {"family", run_settings.family_text},
        {"version_before",
         events.version_before[0] != '\0' ? json(events.version_before) : json(nullptr)},
        // Known where the program asked the modem again after the upload.
        {"version_after",
         events.version_after[0] != '\0' ? json(events.version_after) : json(nullptr)},
        {"records_sent", events.records_done + events.last_counter},
        {"passes", events.passes},
        {"elapsed_seconds", static_cast<double>(end - events.pass_start) / 1000.0},
    };
    return report;
}

}  // namespace

const char* run_stage_name(RunStage stage) {
    return STAGE_NAMES[static_cast<int>(stage)];
}

void run_events_output_set(void (*write)(const char* text, size_t size)) {
    events.write = write;
}

void run_events_clock_set(int64_t (*utc_millis)(), std::string (*time_text)(int64_t)) {
    events.utc_millis = utc_millis;
    events.time_text = time_text;
}

void run_events_device_set(int com, const char* device) {
    if (com < 1 || com > COM_PORTS || device == nullptr) return;
    std::snprintf(events.devices[com - 1], DEVICE_FIELD_SIZE, "%s", device);
}

void run_event_stage(RunStage stage) {
    if (events.write == nullptr) return;
    records_catch_up();
    pass_begin();
    json object = {{"event", "stage"}, {"stage", run_stage_name(stage)}};
    emit(object);
}

void run_event_upload(RunStage stage, int16_t records) {
    if (events.write == nullptr) return;
    records_catch_up();
    pass_begin();
    events.upload_stage = stage;
    events.upload_records = records;
    events.records_done += events.last_counter;
    events.last_counter = 0;
    events.records_sent_once = false;
    json object = {{"event", "stage"}, {"stage", run_stage_name(stage)}, {"records", records}};
    emit(object);
}

void run_event_identified() {
    if (events.write == nullptr) return;
    pass_begin();
    trimmed_copy(events.version_before, sizeof events.version_before, firmware_version);
    json object = {{"event", "stage"},
                   {"stage", run_stage_name(RunStage::identification)},
                   {"family", modem_family == FAMILY_SERIAL ? "Serial" : "Parallel"},
                   {"version", events.version_before},
                   {"port", port_object()}};
    emit(object);
}

void run_event_identified_again() {
    if (events.write == nullptr) return;
    trimmed_copy(events.version_after, sizeof events.version_after, firmware_version);
}

void run_event_records(int16_t counter) {
    const int16_t total = events.upload_records;
    if (events.write == nullptr) return;
    // A counter that went back is a new pass of the same upload (the loader asked again).
    if (counter < events.last_counter) events.records_done += events.last_counter;
    events.last_counter = counter;
    const uint32_t tick = tick_count_get();
    const bool due = !events.records_sent_once || counter >= total ||
                     tick - events.last_records_tick >= RECORDS_GAP_TICKS ||
                     tick < events.last_records_tick;
    events.records_behind = true;
    if (due) records_send();
}

void run_event_message(const char* line1, const char* line2) {
    if (events.write == nullptr || line1 == nullptr) return;
    char first[MESSAGE_FIELD_SIZE];
    trimmed_copy(first, sizeof first, line1);
    std::string message = first;
    if (line2 != nullptr) {
        char second[MESSAGE_FIELD_SIZE];
        trimmed_copy(second, sizeof second, line2);
        if (second[0] != '\0') message += std::string(" ") + second;
    }
    trimmed_copy(events.message, sizeof events.message, message.c_str());
}

void run_event_pass_end(int result, int reload) {
    if (events.write == nullptr) return;
    records_catch_up();
    pass_begin();
    json report = pass_report(result, reload);
    if (events.end_report != nullptr) {
        const json host = json::parse(events.end_report(), nullptr, false);
        if (host.is_object()) {
            for (const auto& [key, value] : host.items())
                report[key] = value;
        }
    }
    emit(report);
    events.pass_open = 0;
}

void run_event_run_end() {
    if (events.write == nullptr) return;
    if (events.pass_open != 0 || events.passes == 0) run_event_pass_end(0, run_settings.reload);
}

void run_events_end_report_set(std::string (*report)()) {
    events.end_report = report;
}

void run_events_reset() {
    events = RunEvents{};
}
