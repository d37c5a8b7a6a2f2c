// The events stream of --events=FD: each event of the run (driver/run_events.h) as one JSON object
// a line (docs/events.md), the end object made as the report's line is (pass_json.h).
#pragma once

#include <functional>
#include <string>

#include "apps/orventup/pass_json.h"
#include "driver/run_events.h"

// The stage's name as it stands in the stream ("checking files", "download entry", ...).
const char* run_stage_name(RunStage stage);

class EventsStream final : public RunEventsOutput {
  public:
    // write takes each line with its "\n". devices names what stands behind each COM port, facts
    // what the host knows of the pass that ends; both are read as each event is made.
    EventsStream(std::function<void(const std::string& line)> write, const ComDevices& devices,
                 const PassHostFacts& facts)
        : write_(std::move(write)), devices_(devices), facts_(facts) {}

    void stage(uint16_t pass, RunStage stage) override;
    void identified(uint16_t pass, const char* family, const char* version, uint16_t address,
                    uint16_t irq) override;
    void upload(uint16_t pass, RunStage stage, int16_t records) override;
    void records(uint16_t pass, RunStage stage, int16_t record, int16_t records) override;
    void pass_end(const PassRecord& record) override;

  private:
    void emit(nlohmann::json& object, uint16_t pass);

    std::function<void(const std::string& line)> write_;
    const ComDevices& devices_;
    const PassHostFacts& facts_;
};
