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
