#include "driver/run_events.h"

#include "driver/pass_record.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"

namespace {

// Record counters go out at most once in this many ticks (about 0.22 s), and at least once a
// record when records are slower: the watcher sees the counter move more than twice a second.
constexpr uint32_t RECORDS_GAP_TICKS = 4;

struct RunEvents {
    RunEventsOutput* output = nullptr;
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
RunEventsOutput* watcher = nullptr;

// Whether anyone follows the run: the output or a watcher.
bool followed() {
    return events.output != nullptr || watcher != nullptr;
}

void records_send() {
    events.records_sent_once = true;
    events.records_behind = false;
    events.last_records_tick = tick_count_get();
    if (events.output != nullptr) {
        events.output->records(pass_record.pass, events.upload_stage, events.last_counter,
                               events.upload_records);
    }
}

// The counter held back by the gap goes out before anything that follows it.
void records_catch_up() {
    if (events.records_behind) records_send();
}

}  // namespace

void run_events_output_set(RunEventsOutput* output) {
    events.output = output;
}

void run_events_watch_set(RunEventsOutput* watching) {
    watcher = watching;
}

void run_event_stage(RunStage stage) {
    if (!followed()) return;
    if (watcher != nullptr) watcher->stage(pass_record.pass, stage);
    if (events.output == nullptr) return;
    records_catch_up();
    if (events.output != nullptr) events.output->stage(pass_record.pass, stage);
}

void run_event_upload(RunStage stage, int16_t records) {
    if (!followed()) return;
    records_catch_up();
    events.upload_stage = stage;
    events.upload_records = records;
    events.last_counter = 0;
    events.records_sent_once = false;
    if (watcher != nullptr) watcher->upload(pass_record.pass, stage, records);
    if (events.output != nullptr) events.output->upload(pass_record.pass, stage, records);
}

void run_event_identified() {
    if (watcher != nullptr) {
        watcher->identified(pass_record.pass, pass_record.family, pass_record.version_before,
                            line_address, line_irq);
    }
    if (events.output == nullptr) return;
    events.output->identified(pass_record.pass, pass_record.family, pass_record.version_before,
                              line_address, line_irq);
}

void run_event_records(int16_t counter) {
    if (!followed()) return;
    const int16_t total = events.upload_records;
    if (watcher != nullptr) watcher->records(pass_record.pass, events.upload_stage, counter, total);
    if (events.output == nullptr) return;
    events.last_counter = counter;
    const uint32_t tick = tick_count_get();
    const bool due = !events.records_sent_once || counter >= total ||
                     tick - events.last_records_tick >= RECORDS_GAP_TICKS ||
                     tick < events.last_records_tick;
    events.records_behind = true;
    if (due) records_send();
}

void run_event_pass_end() {
    if (!followed() || pass_record.open || pass_record.pass == 0) return;
    if (events.any_end && events.ended_pass == pass_record.pass) return;
    records_catch_up();
    events.any_end = true;
    events.ended_pass = pass_record.pass;
    if (events.output != nullptr) events.output->pass_end(pass_record);
    if (watcher != nullptr) watcher->pass_end(pass_record);
}

void run_event_run_end() {
    run_event_pass_end();
}

// Drops the write function, clock, report source and device names too, so they must be set again
// before further events.
void run_events_reset() {
    events = RunEvents{};
}
