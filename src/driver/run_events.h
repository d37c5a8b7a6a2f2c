// The run's events: one JSON object a line, as the run goes, for a program that watches it (the
// station) rather than its screen. docs/events.md describes every object and field.
//
//   run_events_output_set   where the lines go (the host entry's --events=FD); none: nothing made
//   run_events_clock_set    the host's UTC clock, for the pass's start and end
//   run_events_device_set   the host device behind a COM port, named in the pass's end
//   run_events_end_report_set  the host's pass report, whose fields the pass's end takes
//   run_event_stage         a stage of the pass begins
//   run_event_identified    the identification stage, with the family and version found
//   run_event_identified_again  the version after the upload, where the modem is asked again
//   run_event_upload        an upload's stage begins (bootstrap, firmware, resident), its records
//   run_event_records       the upload's record counter (sent at most about four times a second)
//   run_event_message       the message the pass shows at its end (stop, result box, failure page)
//   run_event_pass_end      the pass's end with its outcome; once per pass
//   run_event_run_end       at the shutdown: the end of a pass still open, or of a run without one
//
// Used from the firmware layer (the uploads and their screens) as from the driver: like the
// recovery files, the stream belongs to the run rather than to one layer. Each call does nothing
// while no output is set, so the tests and runs without --events pay nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// The stage's name as it stands in the stream ("checking files", "download entry", ...).
const char* run_stage_name(RunStage stage);

// write gets each line with its "\n"; nullptr stops the stream.
void run_events_output_set(void (*write)(const char* text, size_t size));
// The host's clock: milliseconds since 1970-01-01 UTC, and a moment of it as ISO 8601 text (UTC
// with milliseconds). Without a clock the pass's start and end are null.
void run_events_clock_set(int64_t (*utc_millis)(), std::string (*time_text)(int64_t utc_millis));
// The host device (path, or virtual:SETTINGS) behind COM com (1..4); the text is copied, cut to
// its field.
void run_events_device_set(int com, const char* device);
// The host's report of the pass just ended, as the text of one JSON object (the --report object):
// the end object takes its fields over the stream's own, so that the two say the same. Without it
// (a run without the host entry) the end object holds what the stream itself saw.
void run_events_end_report_set(std::string (*report)());

void run_event_stage(RunStage stage);
// The identification stage: the family and version found, the port it was found at.
void run_event_identified();
// The modem identified again after its upload: its version is the pass's version after.
void run_event_identified_again();
// An upload begins: stage bootstrap, firmware or resident, of records records (as its box shows).
void run_event_upload(RunStage stage, int16_t records);
// The record counter of the upload running.
void run_event_records(int16_t counter);
// The pass's message, two lines at most (a second line may be nullptr); blanks around each are
// dropped. The last one given before the end stands.
void run_event_message(const char* line1, const char* line2 = nullptr);
// result as the procedures return it (1 done, 0 stopped or declined, -1 failed); reload says
// whether the pass was a reload.
void run_event_pass_end(int result, int reload);
// The shutdown's end: a pass still open ends as stopped (or as declined when the run did not fail);
// a run that had no pass at all ends with one end object of its own.
void run_event_run_end();

// Puts the stream's state back to its start (the output, clock and devices included).
void run_events_reset();
