// What the host makes of the program's pass record (driver/pass_record.h) for those who watch a
// run from outside: the report of each pass as one JSON object, the line on standard error at
// the end of the run, and the report file of --report=FILE (JSON Lines, one object per pass).
//
// Index:
//   PassReport                    the report's fields of one pass
//   pass_report_begun/ended       the host's side of a pass: its times, then the whole report
//   pass_report_json              one pass as a JSON object (the fields below)
//   result_lines                  what standard error says at the end of the run
//   report_file_open/append       the --report file
//
// The JSON object's fields (a value not known is null):
//   passes          the passes of the run so far, this one included: its number, from 1
//   start, end      ISO 8601 UTC times with milliseconds, "2026-12-25T12:40:01.234Z"
//   outcome         "upgraded", "reloaded", "declined", "stopped" or "failed"
//   exit_status     the exit status the run has at the end of this pass (0 or 1)
//   message         the message shown, lines joined by one blank, outer blanks dropped
//   port            {"com": "COM1", "address": "0x3F8", "irq": 4, "device": "/dev/ttyUSB0"}
//   speed           the upload speed in bit/s
//   firmware        {"file": "V34122DS.S37", "path": host path, "size": bytes, "sha256": hex}
//   family          "serial" or "parallel"
//   version_before  the version the modem told before the upload (null for a reload)
//   version_after   the version shown in the result box
//   make            the modem's answer to ATI4 (null when it was not asked)
//   records_sent    the record counter at the end of the upload (0 when nothing was sent)
//   log_written     whether the reload LOG was written (or replayed) in this pass
//   elapsed_seconds the upload's time as the result box showed it
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct PassReport {
    int pass = 0;
    std::string start, end;  // ISO 8601 UTC
    std::string outcome;
    int exit_status = 0;
    std::string message;
    int com = 0;  // 0: no port reached
    int address = 0, irq = 0;
    std::string device;  // what --comN named; empty for none
    long speed = 0;
    std::string file, path, sha256;
    long long size = -1;  // -1: the file is not there
    std::string family;
    std::string version_before, version_after;
    std::string make;
    int records_sent = 0;
    bool log_written = false;
    std::string elapsed_text;
    double elapsed_seconds = -1;  // -1: no result box showed one
};

// Back to the start of a run: no pass reported yet, no report file open (an open one is closed).
void pass_report_reset();
// The pass's start time is taken now.
void pass_report_begun();
// The pass record ended: the whole report of the pass, from the record and the host's devices
// and files.
const PassReport& pass_report_ended();
// The last report made by pass_report_ended.
const PassReport& pass_report_last();

nlohmann::ordered_json pass_report_json(const PassReport& report);

// The lines for standard error at the end of a run whose screen was up: what happened, and when
// a LOG was written and the upload did not succeed, the command that sends the firmware again
// (host_options: the host options in force, as they were typed).
std::vector<std::string> result_lines(const PassReport& report,
                                      const std::vector<std::string>& host_options);

// Opens (creates) the report file for appending; false with errno when it cannot be written.
bool report_file_open(const std::string& path);
// Appends the report as one line, flushed and synced; false when it could not be stored (true
// when no report file was opened).
bool report_file_append(const PassReport& report);
