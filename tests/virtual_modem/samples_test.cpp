// The sample files, the flash comparison and the host option syntax.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "line_peer.h"
#include "virtual_modem/flash.h"
#include "virtual_modem/options.h"
#include "virtual_modem/samples.h"

namespace vmodem_test {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int hex(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// The record check written out here on its own: upper-case S3 or S7, the count, the checksum.
struct Checked {
    int s3 = 0;
    int s7 = 0;
    std::vector<uint32_t> addresses;
    std::string data;  // all data bytes in file order
    bool ok = true;
    std::string why;
};

Checked check_text(const std::string& text) {
    Checked result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.back() != '\r') {
            result.ok = false;
            result.why = "line without CR LF: " + line;
            return result;
        }
        line.pop_back();
        auto byte = [&](size_t i) { return hex(line[2 + 2 * i]) * 16 + hex(line[3 + 2 * i]); };
        size_t count = static_cast<size_t>(byte(0));
        unsigned sum = 0;
        for (size_t i = 0; i <= count; ++i)
            sum += static_cast<unsigned>(byte(i));
        if (line.size() != 4 + 2 * count || (sum & 0xFF) != 0xFF) {
            result.ok = false;
            result.why = "bad record: " + line;
            return result;
        }
        uint32_t address =
            static_cast<uint32_t>(byte(1) << 24 | byte(2) << 16 | byte(3) << 8 | byte(4));
        if (line.compare(0, 2, "S3") == 0) {
            ++result.s3;
            result.addresses.push_back(address);
            for (size_t i = 5; i < count; ++i)
                result.data.push_back(static_cast<char>(byte(i)));
        } else if (line.compare(0, 2, "S7") == 0) {
            ++result.s7;
        } else {
            result.ok = false;
            result.why = "not S3 or S7: " + line;
        }
    }
    return result;
}

struct SampleRow {
    const char* name;
    bool bootstrap;
    const char* version;  // firmware version, or the family letter for a bootstrap
    int records;
};

TEST(Samples, FilesPassTheRecordCheck) {
    const SampleRow rows[] = {
        {"serial bootstrap", true, "S", 7},
        {"parallel bootstrap", true, "P", 12},
        {"smallest firmware", false, "V1.210-V34_DS", 2},
        {"early parallel firmware", false, "V1.000-V34_DP", 7},
        {"large firmware", false, "V0.870-V34_DP", 1234},
        {"firmware of no family", false, "V1.210-V34_XX", 3},
    };
    for (const SampleRow& row : rows) {
        std::string path = scratch_path("sample.S37");
        ASSERT_TRUE(row.bootstrap ? vmodem::write_bootstrap_file(path, row.version[0], row.records)
                                  : vmodem::write_firmware_file(path, row.version, row.records));
        Checked checked = check_text(read_file(path));
        ASSERT_TRUE(checked.ok) << row.name << ": " << checked.why;
        EXPECT_EQ(checked.s3 + 1, row.records) << row.name;
        EXPECT_EQ(checked.s7, 1) << row.name;
        EXPECT_EQ(checked.data.size(), static_cast<size_t>(checked.s3) * 32) << row.name;
        for (size_t i = 1; i < checked.addresses.size(); ++i) {
            EXPECT_EQ(checked.addresses[i], checked.addresses[i - 1] + 32) << row.name;
        }
        std::string inside = vmodem::find_version_text(
            reinterpret_cast<const uint8_t*>(checked.data.data()), checked.data.size());
        if (row.bootstrap) {
            EXPECT_EQ(inside, "") << row.name;
        } else {
            EXPECT_NE(checked.data.find(row.version), std::string::npos) << row.name;
            EXPECT_EQ(inside,
                      std::string(row.version).find("_X") == std::string::npos ? row.version : "")
                << row.name;
        }
        // The record tool of the test environment agrees.
        std::string command = "/usr/bin/srec_cat '" + path + "' -Motorola -o /dev/null 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << row.name;
    }
}

TEST(Samples, VersionsDifferThroughoutAndRepeat) {
    auto a = vmodem::records_text(vmodem::sample_firmware("V1.210-V34_DS", 50));
    auto b = vmodem::records_text(vmodem::sample_firmware("V1.220-V34_DS", 50));
    EXPECT_EQ(a, vmodem::records_text(vmodem::sample_firmware("V1.210-V34_DS", 50)));
    auto a_lines = check_text(a).data;
    auto b_lines = check_text(b).data;
    int same_records = 0;
    for (size_t i = 32; i < a_lines.size(); i += 32) {
        if (a_lines.compare(i, 32, b_lines, i, 32) == 0) ++same_records;
    }
    EXPECT_EQ(same_records, 0);
}

TEST(Samples, FileNames) {
    EXPECT_EQ(vmodem::firmware_file_name("V1.210-V34_DS"), "V34121DS.S37");
    EXPECT_EQ(vmodem::firmware_file_name("V1.000-V34_DP"), "V34100DP.S37");
    EXPECT_EQ(vmodem::bootstrap_file_name('S'), "AMD_DS14.S37");
    EXPECT_EQ(vmodem::bootstrap_file_name('P'), "AMD_DP14.S37");
}

TEST(FlashImage, ComparisonFindsEveryKindOfDifference) {
    auto records = vmodem::sample_firmware("V1.210-V34_DS", 5);
    std::string path = scratch_path("compare.S37");
    ASSERT_TRUE(vmodem::write_records_file(path, records));
    auto programmed = [&](int skip, int extra) {
        vmodem::Flash flash(0, 4096);
        for (size_t i = 0; i + 1 < records.size(); ++i) {
            if (static_cast<int>(i) != skip) flash.program(records[i].address, records[i].data);
        }
        if (extra >= 0) flash.program(static_cast<uint32_t>(extra), {0x00});
        return flash;
    };
    EXPECT_EQ(vmodem::flash_differs_from_file(programmed(-1, -1), path), "");
    EXPECT_NE(vmodem::flash_differs_from_file(programmed(2, -1), path), "") << "a record missing";
    EXPECT_EQ(vmodem::flash_differs_from_file(programmed(-1, 1000), path),
              "at 0x000003E8: flash programmed, not in the file");
    vmodem::Flash changed = programmed(-1, -1);
    changed.program(40, {0x00});  // clears the bits of one byte of record 2
    EXPECT_NE(vmodem::flash_differs_from_file(changed, path).find("at 0x00000028"),
              std::string::npos);
}

TEST(FlashImage, ProgrammingClearsBitsOnlyAndEraseSetsThemAgain) {
    vmodem::Flash flash(0x1000, 256);
    EXPECT_EQ(flash.program(0x1000, {0xF0, 0x0F}), vmodem::Flash::Write::ok);
    EXPECT_EQ(flash.program(0x1000, {0xF0}), vmodem::Flash::Write::ok) << "the same value again";
    EXPECT_EQ(flash.program(0x1001, {0xF0}), vmodem::Flash::Write::mismatch);
    EXPECT_EQ(flash.read(0x1001), 0x00);
    EXPECT_EQ(flash.program(0x10FF, {1, 2}), vmodem::Flash::Write::outside);
    EXPECT_EQ(flash.program(0x0FFF, {1}), vmodem::Flash::Write::outside);
    EXPECT_TRUE(flash.whole());
    flash.program(0x1010, {1});
    EXPECT_FALSE(flash.whole()) << "a hole between the programmed bytes";
    flash.erase();
    EXPECT_EQ(flash.read(0x1000), 0xFF);
    EXPECT_EQ(flash.programmed_count(), 0u);
    EXPECT_FALSE(flash.whole());
}

TEST(FlashImage, VersionTextMustLieInProgrammedBytes) {
    vmodem::Flash flash(0, 256);
    const std::string text = "xxV1.250-V34_DP and V1.260-V34_DS";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    flash.program(0, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8));
    flash.program(9, std::vector<uint8_t>(bytes.begin() + 9, bytes.end()));
    EXPECT_EQ(flash.version_text(), "V1.260-V34_DS") << "the first one has a hole";
    flash.program(8, {bytes[8]});
    EXPECT_EQ(flash.version_text(), "V1.250-V34_DP");
}

struct OptionRow {
    const char* text;
    bool ok;
};

TEST(HostOptions, ParsesTheSettings) {
    vmodem::ModemConfig config;
    std::string error;
    ASSERT_TRUE(vmodem::parse_modem_options(
        "virtual:version=V1.000-V34_DP,maxspeed=38400,maker=Brellwick Systems Fax Modem,"
        "erase=5000,buffer=256,progspeed=1200,fallback=4000,xon=50,resident=no,answer=1,"
        "record=3,restart=100,flashsize=128,silent,bootack=0,ack=2,dieat=40,lostreport,"
        "badimage,xoffafter=7,garbage=9,initspeed=2400,flashbase=0x40000,factory=0",
        config, error))
        << error;
    EXPECT_EQ(config.version, "V1.000-V34_DP");
    EXPECT_EQ(config.maker, "Brellwick Systems Fax Modem");
    EXPECT_EQ(config.max_speed, 38400u);
    EXPECT_EQ(config.erase_time, 5 * vmodem::NANOS_PER_SECOND);
    EXPECT_EQ(config.resident_buffer, 256u);
    EXPECT_EQ(config.program_speed, 1200u);
    EXPECT_EQ(config.fallback_time, 4 * vmodem::NANOS_PER_SECOND);
    EXPECT_EQ(config.xon_interval, 50 * vmodem::NANOS_PER_MILLI);
    EXPECT_EQ(config.resident, vmodem::ResidentLoader::absent);
    EXPECT_EQ(config.answer_time, vmodem::NANOS_PER_MILLI);
    EXPECT_EQ(config.record_time, 3 * vmodem::NANOS_PER_MILLI);
    EXPECT_EQ(config.restart_time, 100 * vmodem::NANOS_PER_MILLI);
    EXPECT_EQ(config.flash_size, 128u * 1024);
    EXPECT_TRUE(config.faults.silent);
    EXPECT_EQ(config.faults.boot_ack_after, 0);
    EXPECT_EQ(config.faults.ack_after, 2);
    EXPECT_EQ(config.faults.die_at, 40);
    EXPECT_TRUE(config.faults.success_lost);
    EXPECT_TRUE(config.faults.refuse_image);
    EXPECT_EQ(config.faults.xoff_after, 7);
    EXPECT_EQ(config.faults.garbage_every, 9);
    EXPECT_EQ(config.initial_speed, 2400u);
    EXPECT_EQ(config.flash_base, 0x40000u);
    EXPECT_EQ(config.factory_records, 0);
}

TEST(HostOptions, AcceptsAndRefuses) {
    const OptionRow rows[] = {
        {"virtual", true},
        {"virtual:", true},
        {"maxspeed=9600", true},
        {"virtual:resident=yes", true},
        {"virtual;version=x", false},
        {"virtual:speed=9600", false},
        {"virtual:maxspeed=fast", false},
        {"virtual:maxspeed=0", false},
        {"virtual:maxspeed=230400", false},
        {"virtual:flashbase=0x", false},
        {"virtual:factory=1", false},
        {"virtual:erase=-1", false},
        {"virtual:resident=maybe", false},
        {"virtual:silent=1", false},
        {"virtual:ack", false},
        {"virtual:version", false},
    };
    for (const OptionRow& row : rows) {
        vmodem::ModemConfig config;
        std::string error;
        EXPECT_EQ(vmodem::parse_modem_options(row.text, config, error), row.ok) << row.text;
        EXPECT_EQ(error.empty(), row.ok) << row.text;
    }
}

TEST(HostOptions, EveryDocumentedKeyIsTaken) {
    for (const vmodem::ModemSetting& row : vmodem::MODEM_SETTINGS) {
        std::string key = vmodem::modem_setting_form(row);
        size_t equals = key.find('=');
        std::string value = key.substr(equals + 1);
        std::string example = key.substr(0, equals);
        if (equals != std::string::npos) {
            example.append("=").append(value == "TEXT" ? "V1.000-V34_DP"
                                       : value.find('|') != std::string::npos
                                           ? value.substr(0, value.find('|'))
                                           : "5");
        }
        vmodem::ModemConfig config;
        std::string error;
        EXPECT_TRUE(vmodem::parse_modem_options("virtual:" + example, config, error))
            << example << ": " << error;
        EXPECT_NE(vmodem::modem_options_help().find(key), std::string::npos);
    }
}

}  // namespace
}  // namespace vmodem_test
