#include "driver/run_events.h"

#include <nlohmann/json.hpp>
#include <string>

#include "driver/pass_record.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"

namespace {

using nlohmann::json;

// Record counters go out at most once in this many ticks (about 0.22 s), and at least once a
// record when records are slower: the watcher sees the counter move more than twice a second.
constexpr uint32_t RECORDS_GAP_TICKS = 4;

const char* const STAGE_NAMES[] = {
    "checking files", "search",   "identification", "download entry", "bootstrap",
    "erase",          "firmware", "resident",       "result",
};

struct RunEvents {
    void (*write)(const char*, size_t) = nullptr;
    // The pass whose end was told last; 0 before any.
    int ended_pass = 0;
    bool any_end = false;
    RunStage upload_stage = RunStage::firmware;
    int16_t upload_records = 0;
    int16_t last_counter = 0;
    uint32_t last_records_tick = 0;
    bool records_sent_once = false;
    bool records_behind = false;  // a counter not yet sent
};

RunEvents events;

struct RunWatch {
    void (*stage)(RunStage, int16_t) = nullptr;
    void (*records)(int16_t, int16_t) = nullptr;
};

RunWatch watch;

// Whether anyone follows the run: the stream or a watcher.
bool followed() {
    return events.write != nullptr || watch.stage != nullptr || watch.records != nullptr;
}

void watch_stage(RunStage stage, int16_t records = 0) {
    if (watch.stage != nullptr) watch.stage(stage, records);
}

void emit_line(const std::string& line) {
    if (events.write != nullptr) events.write(line.data(), line.size());
}

void emit(json& object) {
    object["pass"] = pass_record.pass;
    emit_line(json_line(object));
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

}  // namespace

const char* run_stage_name(RunStage stage) {
    return STAGE_NAMES[static_cast<int>(stage)];
}

void run_events_output_set(void (*write)(const char* text, size_t size)) {
    events.write = write;
}

void run_event_stage(RunStage stage) {
    if (!followed()) return;
    watch_stage(stage);
    if (events.write == nullptr) return;
    records_catch_up();
    json object = {{"event", "stage"}, {"stage", run_stage_name(stage)}};
    emit(object);
}

void run_event_upload(RunStage stage, int16_t records) {
    if (!followed()) return;
    records_catch_up();
    events.upload_stage = stage;
    events.upload_records = records;
    events.last_counter = 0;
    events.records_sent_once = false;
    watch_stage(stage, records);
    if (events.write == nullptr) return;
    json object = {{"event", "stage"}, {"stage", run_stage_name(stage)}, {"records", records}};
    emit(object);
}

void run_event_identified() {
    if (!followed()) return;
    watch_stage(RunStage::identification);
    if (events.write == nullptr) return;
    const uint16_t address = line_address;
    json object = {{"event", "stage"},
                   {"stage", run_stage_name(RunStage::identification)},
                   {"family", pass_record.family},
                   {"version", pass_record.version_before},
                   {"port", json(pass_port_json(address, line_irq))}};
    emit(object);
}

void run_event_records(int16_t counter) {
    if (!followed()) return;
    const int16_t total = events.upload_records;
    if (watch.records != nullptr) watch.records(counter, total);
    if (events.write == nullptr) return;
    events.last_counter = counter;
    const uint32_t tick = tick_count_get();
    const bool due = !events.records_sent_once || counter >= total ||
                     tick - events.last_records_tick >= RECORDS_GAP_TICKS ||
                     tick < events.last_records_tick;
    events.records_behind = true;
    if (due) records_send();
}

void run_event_pass_end() {
    if (events.write == nullptr || pass_record.open || pass_record.pass == 0) return;
    if (events.any_end && events.ended_pass == pass_record.pass) return;
    records_catch_up();
    events.any_end = true;
    events.ended_pass = pass_record.pass;
    nlohmann::ordered_json end = {{"event", "end"}, {"pass", pass_record.pass}};
    end.update(pass_record_json(pass_record));
    emit_line(json_line(end));
}

void run_event_run_end() {
    run_event_pass_end();
}

void run_events_watch_set(void (*stage)(RunStage stage, int16_t records),
                          void (*records)(int16_t counter, int16_t records)) {
    watch = RunWatch{stage, records};
}

void run_events_reset() {
    events = RunEvents{};
}
