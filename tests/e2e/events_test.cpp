// End to end: the events stream a watcher reads instead of the screen, for each kind of upgrade
// and for the passes that end otherwise: the stages in order, the record counters, the end with
// its outcome and fields.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/orventup/events_stream.h"
#include "driver/run_events.h"
#include "support/e2e_harness.h"

namespace e2e_test {
namespace {

using nlohmann::json;
using test_support::E2eOptions;
using test_support::E2eRun;
using test_support::E2eSession;

std::string stream;

// The stream as the host entry makes it, here without a device named or the host's clock.
const ComDevices NO_DEVICES{};
const PassHostFacts NO_FACTS{};
EventsStream events([](const std::string& line) { stream += line; }, NO_DEVICES, NO_FACTS);

// Runs the program with the stream going into `stream`; returns its objects, one per line.
std::vector<json> run_with_events(E2eSession& session, const std::vector<std::string>& args,
                                  E2eRun& run) {
    stream.clear();
    E2eOptions options;
    options.machine_setup = [] { run_events_output_set(&events); };
    run = session.run(args, options);
    std::vector<json> objects;
    size_t at = 0;
    for (size_t end; (end = stream.find('\n', at)) != std::string::npos; at = end + 1)
        objects.push_back(json::parse(stream.substr(at, end - at)));
    EXPECT_EQ(at, stream.size()) << "a line without its end";
    return objects;
}

// The stages in the order they began, records objects left out.
std::string stages_of(const std::vector<json>& objects) {
    std::string stages;
    for (const json& o : objects) {
        if (o["event"] == "stage")
            stages += (stages.empty() ? "" : ", ") + o["stage"].get<std::string>();
        if (o["event"] == "end") stages += (stages.empty() ? "" : ", ") + std::string("END");
    }
    return stages;
}

struct EventsCase {
    const char* name;
    const char* modem;
    const char* firmware;
    int records;
    const char* stages;
    const char* outcome;
    const char* version_before;
    const char* version_after;  // "" for none known
    int records_sent;           // bootstrap and firmware records, end records included
    const char* last_upload;    // the stage of the last records object
    int last_record;            // its counter
};

void PrintTo(const EventsCase& c, std::ostream* out) {
    *out << c.name;
}

class EventsStream : public ::testing::TestWithParam<EventsCase> {};

TEST_P(EventsStream, StagesInOrderCountersAndTheEnd) {
    const EventsCase& c = GetParam();
    E2eSession session(c.modem);
    session.write_bootstrap_files();
    session.write_firmware(c.firmware, c.records);
    E2eRun run;
    const std::vector<json> objects = run_with_events(session, {"noprompt", "0x3F8", "4"}, run);
    ASSERT_FALSE(objects.empty()) << run.screens_text();
    EXPECT_EQ(stages_of(objects), c.stages);

    // The counters of each upload climb to its last record.
    int last_record = 0;
    std::string last_stage;
    for (const json& o : objects) {
        if (o["event"] != "records") continue;
        if (o["stage"] != last_stage) last_record = 0;
        EXPECT_GE(o["record"].get<int>(), last_record) << o.dump();
        last_record = o["record"].get<int>();
        last_stage = o["stage"].get<std::string>();
    }
    EXPECT_EQ(last_stage, c.last_upload);
    EXPECT_EQ(last_record, c.last_record);

    const json& end = objects.back();
    ASSERT_EQ(end["event"], "end");
    EXPECT_EQ(end["outcome"], c.outcome);
    EXPECT_EQ(end["exit_status"], run.exit_code);
    EXPECT_EQ(end["version_before"], c.version_before);
    if (c.version_after[0] != '\0') {
        EXPECT_EQ(end["version_after"], c.version_after);
    } else {
        EXPECT_TRUE(end["version_after"].is_null());
    }
    EXPECT_EQ(end["records_sent"], c.records_sent);
    EXPECT_EQ(end["port"]["com"], "COM1");
    EXPECT_EQ(end["port"]["address"], "0x3F8");
    EXPECT_EQ(end["port"]["irq"], 4);
    EXPECT_EQ(end["speed"], 38400);
    EXPECT_EQ(end["passes"], 1);
    for (const json& o : objects)
        EXPECT_EQ(o["pass"], 1) << o.dump();
}

const char SERIAL_STAGES[] =
    "search, identification, checking files, download entry, bootstrap, firmware, erase, result, "
    "END";
const char RESIDENT_STAGES[] =
    "search, identification, checking files, download entry, resident, erase, result, END";

INSTANTIATE_TEST_SUITE_P(
    E2e, EventsStream,
    ::testing::Values(EventsCase{"Serial", "", "V1.300-V34_DS", 20, SERIAL_STAGES, "upgraded",
                                 "V1.210-V34_DS", "V1.300-V34_DS", 7 + 20, "firmware", 20},
                      EventsCase{"ParallelThroughTheBootstrap", "version=V1.210-V34_DP",
                                 "V1.300-V34_DP", 20, SERIAL_STAGES, "upgraded", "V1.210-V34_DP",
                                 "V1.300-V34_DP", 7 + 20, "firmware", 20},
                      EventsCase{"Resident", "version=V1.000-V34_DP", "V1.300-V34_DP", 20,
                                 RESIDENT_STAGES, "upgraded", "V1.000-V34_DP", "", 20, "resident",
                                 20},
                      // The loader dies at its fifth record: the failure page.
                      EventsCase{"Failed", "dieat=5", "V1.300-V34_DS", 20, SERIAL_STAGES, "failed",
                                 "V1.210-V34_DS", "", 7 + 5, "firmware", 5}),
    [](const ::testing::TestParamInfo<EventsCase>& info) { return info.param.name; });

// A modem that does not answer: the search, its stop as the result, the end with the message a
// station reads as "no modem there".
TEST(EventsStream, NoModemEndsAsStoppedWithItsMessage) {
    E2eSession session("silent");
    session.write_usual_files();
    E2eRun run;
    const std::vector<json> objects = run_with_events(session, {"noprompt", "0x3F8", "4"}, run);
    EXPECT_EQ(stages_of(objects), "search, result, END");
    ASSERT_FALSE(objects.empty());
    const json& end = objects.back();
    EXPECT_EQ(end["outcome"], "stopped");
    EXPECT_EQ(end["message"], "Modem NOT Responding!");
    EXPECT_EQ(end["exit_status"], 1);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(end["version_before"].is_null());
    EXPECT_EQ(end["records_sent"], 0);
}

}  // namespace
}  // namespace e2e_test
