// The run's events, as the run goes, for a program that watches it (the station) rather than its
// screen: the host entry makes them one JSON object a line (apps/orventup/events_stream.h);
// docs/events.md describes every object and field.
//
//   run_events_output_set   who takes them (the host entry's --events=FD); none: nothing made
//   run_event_stage         a stage of the pass begins
//   run_event_identified    the identification stage, with the family and version found
//   run_event_upload        an upload's stage begins (bootstrap, firmware, resident), its records
//   run_event_records       the upload's record counter (sent at most about four times a second)
//   run_event_pass_end      the end of the pass just ended: its record (driver/pass_record.h)
//   run_event_run_end       at the shutdown: the end of a pass not yet told, or of a run without
//   one
//   run_events_watch_set    who else follows the run as it goes (the host's progress lines)
//
// Used from the firmware layer (the uploads and their screens) as from the driver: like the
// recovery files, the stream belongs to the run rather than to one layer. Each call does nothing
// while neither an output nor a watcher is set, so the tests and runs without them pay nothing.
// What the stream tells of a pass's end is the pass record, the same as the host's report.
#pragma once

#include <cstddef>
#include <cstdint>

enum class RunStage {
    checking_files,
    search,
    identification,
    download_entry,
    bootstrap,
    erase,
    firmware,
    resident,
    result,
};

struct PassRecord;

// Who takes the events, each as it happens, with the pass it belongs to.
class RunEventsOutput {
  public:
    virtual void stage(uint16_t pass, RunStage stage) = 0;
    // The identification stage: the family and version found, the port it was found at.
    virtual void identified(uint16_t pass, const char* family, const char* version,
                            uint16_t address, uint16_t irq) = 0;
    // An upload's stage begins, of records records.
    virtual void upload(uint16_t pass, RunStage stage, int16_t records) = 0;
    // The counter of the upload of stage, of records records.
    virtual void records(uint16_t pass, RunStage stage, int16_t record, int16_t records) = 0;
    // The end of the pass: its record.
    virtual void pass_end(const PassRecord& record) = 0;

  protected:
    ~RunEventsOutput() = default;
};

// nullptr stops the stream.
void run_events_output_set(RunEventsOutput* output);

void run_event_stage(RunStage stage);
// The identification stage: the family and version found (as the pass record holds them), the
// port it was found at.
void run_event_identified();
// An upload begins: stage bootstrap, firmware or resident, of records records (as its box shows).
void run_event_upload(RunStage stage, int16_t records);
// The record counter of the upload running.
void run_event_records(int16_t counter);
// The end object of the pass record just ended; once per pass.
void run_event_pass_end();
// The shutdown's end: the end of a pass not yet told; a run that had no pass at all ends with one
// end object of its own.
void run_event_run_end();

// A watcher beside the output (which takes the same events with or without one): it is told
// every event as the output is, but every record counter of the upload running, each one, where
// the output gets them at most about four times a second. nullptr: none.
void run_events_watch_set(RunEventsOutput* watcher);

// Puts the stream's state back to its start (a watcher set stays).
void run_events_reset();
