#include "apps/orventup/events_stream.h"

#include "host/json_lines.h"

using nlohmann::json;
namespace names = host::events;

static_assert(std::size(names::STAGE_NAMES) == static_cast<size_t>(RunStage::result) + 1,
              "a name for every stage");

const char* run_stage_name(RunStage stage) {
    return names::STAGE_NAMES[static_cast<int>(stage)];
}

void EventsStream::emit(json& object, uint16_t pass) {
    object["pass"] = pass;
    write_(host::json_line(object));
}

void EventsStream::stage(uint16_t pass, RunStage stage) {
    json object = {{"event", names::STAGE}, {"stage", run_stage_name(stage)}};
    emit(object, pass);
}

void EventsStream::identified(uint16_t pass, const char* family, const char* version,
                              uint16_t address, uint16_t irq) {
    json object = {{"event", names::STAGE},
                   {"stage", run_stage_name(RunStage::identification)},
                   {"family", family},
                   {"version", version},
                   {"port", json(pass_port_json(address, irq, devices_))}};
    emit(object, pass);
}

void EventsStream::upload(uint16_t pass, RunStage stage, int16_t records) {
    json object = {{"event", names::STAGE}, {"stage", run_stage_name(stage)}, {"records", records}};
    emit(object, pass);
}

void EventsStream::records(uint16_t pass, RunStage stage, int16_t record, int16_t records) {
    json object = {{"event", names::RECORDS},
                   {"stage", run_stage_name(stage)},
                   {"record", record},
                   {"records", records}};
    emit(object, pass);
}

void EventsStream::pass_end(const PassRecord& record) {
    nlohmann::ordered_json end = {{"event", names::END}, {"pass", record.pass}};
    end.update(pass_record_json(record, facts_));
    write_(host::json_line(end));
}
