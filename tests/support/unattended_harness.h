// What the runs without a keyboard share, whether the real binary or the host entry in the test's
// process runs them: the sample files of the in-process modem, and the report file and standard
// error as a script reads them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process_harness.h"

namespace test_support {

constexpr int UNATTENDED_RECORDS = 4;  // of the firmware file of the in-process modem, S7 counted
constexpr int UNATTENDED_BOOTSTRAP_RECORDS = 7;  // of its sample bootstrap, S7 counted
constexpr char UNATTENDED_FIRMWARE[] = "V34122DS.S37";

// The bootstrap loader and the firmware file (version V1.220-V34_DS) in the directory.
void write_unattended_samples(const ScratchDirectory& dir);

// The report file's (report.jsonl) objects, each line parsed on its own (JSON Lines).
std::vector<nlohmann::json> report_of(const ScratchDirectory& dir);

std::vector<std::string> lines_of(const std::string& text);

// The objects of the events stream that a run wrote into orventup.events, one a line; a line that
// is not JSON is a test failure.
std::vector<nlohmann::json> events_of(const ScratchDirectory& dir);

// The stream's end objects (orventup.events) and the report's objects (report.jsonl) are the same
// records, field by field, the stream's own "event" and "pass" apart; the last pass came to
// outcome, and its values are as the documents give them (family, elapsed_seconds, the
// identification stage's family, version and port).
void expect_one_record(const ScratchDirectory& dir, const std::string& outcome);

// What every report object holds whatever the pass came to.
void expect_well_formed(const nlohmann::json& pass, int number, int exit_status,
                        const std::string& outcome);

}  // namespace test_support
