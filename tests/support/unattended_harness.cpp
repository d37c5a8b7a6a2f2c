#include "support/unattended_harness.h"

#include <gtest/gtest.h>

#include <sstream>

#include "virtual_modem/samples.h"

namespace test_support {

using nlohmann::json;

void write_unattended_samples(const ScratchDirectory& dir) {
    ASSERT_TRUE(vmodem::write_bootstrap_file(dir.path() + "/AMD_DS14.S37", 'S'));
    ASSERT_TRUE(vmodem::write_firmware_file(dir.path() + "/" + UNATTENDED_FIRMWARE, "V1.220-V34_DS",
                                            UNATTENDED_RECORDS));
}

std::vector<json> report_of(const ScratchDirectory& dir) {
    std::vector<json> objects;
    if (!dir.exists("report.jsonl")) return objects;
    std::istringstream lines(dir.read("report.jsonl"));
    std::string line;
    while (std::getline(lines, line))
        objects.push_back(json::parse(line));
    return objects;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<json> events_of(const ScratchDirectory& dir) {
    std::vector<json> objects;
    for (const std::string& line : lines_of(dir.read("orventup.events"))) {
        const json object = json::parse(line, nullptr, false);
        if (object.is_discarded()) ADD_FAILURE() << "not JSON: " << line;
        objects.push_back(object);
    }
    return objects;
}

void expect_one_record(const ScratchDirectory& dir, const std::string& outcome) {
    std::vector<json> ends;
    json identified;
    for (const json& object : events_of(dir)) {
        if (object.value("event", "") == "end") ends.push_back(object);
        if (object.value("stage", "") == "identification") identified = object;
    }
    const std::vector<json> report = report_of(dir);
    ASSERT_EQ(ends.size(), report.size())
        << dir.read("orventup.events") << dir.read("report.jsonl");
    ASSERT_FALSE(report.empty()) << outcome;
    for (size_t i = 0; i < report.size(); ++i) {
        json end = ends[i];
        EXPECT_EQ(end["pass"], report[i]["passes"]);
        end.erase("event");
        end.erase("pass");
        for (const auto& [field, value] : report[i].items())
            EXPECT_EQ(end[field], value) << outcome << ": " << field;
        for (const auto& [field, value] : end.items())
            EXPECT_TRUE(report[i].contains(field))
                << outcome << ": " << field << " only in the end";
    }
    const json& last = report.back();
    EXPECT_EQ(last["outcome"], outcome);
    if (!identified.is_null()) {
        EXPECT_EQ(identified["family"], last["family"]);
        EXPECT_EQ(identified["version"], last["version_before"]);
        EXPECT_EQ(identified["port"], last["port"]);
    }
    if (!last["family"].is_null()) {
        EXPECT_TRUE(last["family"] == "serial" || last["family"] == "parallel") << last["family"];
    }
    const bool elapsed_shown =
        last["message"].get<std::string>().find("Elapsed Time: ") != std::string::npos;
    EXPECT_EQ(last["elapsed_seconds"].is_number(), elapsed_shown) << last.dump();
}

void expect_well_formed(const json& pass, int number, int exit_status, const std::string& outcome) {
    EXPECT_EQ(pass.at("passes"), number) << pass.dump();
    EXPECT_EQ(pass.at("outcome"), outcome) << pass.dump();
    EXPECT_EQ(pass.at("exit_status"), exit_status) << pass.dump();
    const std::string start = pass.at("start"), end = pass.at("end");
    EXPECT_TRUE(iso_utc_time(start)) << start;
    EXPECT_TRUE(iso_utc_time(end)) << end;
    EXPECT_LE(start, end);
    for (const char* field : {"message", "port", "speed", "firmware", "family", "version_before",
                              "version_after", "records_sent", "log_written", "elapsed_seconds"})
        EXPECT_TRUE(pass.contains(field)) << field << " in " << pass.dump();
}

}  // namespace test_support
