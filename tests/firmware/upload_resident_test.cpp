// The firmware upload to the resident loader: CR LF framing, the short pause after each record,
// what the modem says during a pass dropped, the verdict by silence after the last record, five
// passes, the AT probe that decides, the elapsed time of the last pass, and the flash afterwards.
#include <gtest/gtest.h>

#include <cstdio>

#include "driver/run_settings.h"
#include "firmware/download_entry.h"
#include "firmware/resident_upload.h"
#include "firmware/srecord.h"
#include "line/tick_timers.h"
#include "screen/windows.h"
#include "support/screen_harness.h"
#include "support/uploads_harness.h"
#include "virtual_modem/flash.h"

namespace {

using namespace test_support;

constexpr char OLD_VERSION[] = "V1.000-V34_DP";
constexpr char NEW_VERSION[] = "V1.300-V34_DP";
constexpr int TITLE_ROW = 11;

void use_firmware(const std::string& name) {
    snprintf(run_settings.firmware_file, sizeof(run_settings.firmware_file), "%s", name.c_str());
    update_files.firmware_record_count = check_record_file(name.c_str());
}

// The records as the program sent them: the texts between CR LF pairs, empty ones left out.
std::vector<LineText> records_sent(const std::vector<LineByte>& sent) {
    std::vector<LineText> records;
    for (const LineText& piece : split_sent(sent, "\r\n")) {
        if (piece.text != "\r\n") records.push_back(piece);
    }
    return records;
}

int passes(const std::vector<LineText>& records) {
    int n = 0;
    for (const LineText& r : records)
        n += r.text.starts_with("S7");
    return n;
}

// The upgrade's path: the resident entry, then the upload.
size_t enter_then_upload(UploadRig& rig, uint32_t speed, const std::string& firmware, int& result) {
    size_t from = 0;
    rig.run(speed, [&] {
        use_firmware(firmware);
        ASSERT_EQ(enter_resident_download(), 1);
        from = rig.sent().size();
        result = upload_firmware_resident(0);
    });
    return from;
}

TEST(UploadResident, SilentLoaderTakesOnePassAndAnswersTheProbe) {
    UploadRig rig;
    vmodem::ModemConfig config;
    config.version = OLD_VERSION;
    auto& modem = rig.attach_modem(config);
    std::string firmware = rig.write_firmware(NEW_VERSION, 30);
    int result = 0;
    size_t from = enter_then_upload(rig, 38400, firmware, result);
    EXPECT_EQ(result, 1);
    std::string expected;
    for (const std::string& line : file_lines(firmware))
        expected += "\r\n" + line + "\r\n";
    std::string sent = rig.sent_text().substr(from);
    ASSERT_TRUE(sent.starts_with(expected)) << sent.substr(0, 200);
    EXPECT_EQ(sent.substr(expected.size()), "AT\r") << "then only the probe";
    EXPECT_EQ(vmodem::flash_differs_from_file(modem.flash(), firmware), "");
    EXPECT_EQ(modem.overruns(), 0u) << "the stream kept to the loader's XOFF";
    EXPECT_EQ(modem.version(), NEW_VERSION);
    EXPECT_EQ(window_stack.entries[0].cells, nullptr) << "the progress box is closed";
    EXPECT_EQ(record_file_slot.file, nullptr);
}

TEST(UploadResident, LoaderThatComplainsAfterEveryS7GetsFivePassesAndTheProbeDecides) {
    UploadRig rig;
    vmodem::ModemConfig config;
    config.version = OLD_VERSION;
    config.faults.refuse_image = true;
    auto& modem = rig.attach_modem(config);
    std::string firmware = rig.write_firmware(NEW_VERSION, 12);
    int result = 0;
    size_t from = enter_then_upload(rig, 57600, firmware, result);
    std::vector<LineByte> sent(rig.sent().begin() + from, rig.sent().end());
    EXPECT_EQ(passes(records_sent(sent)), 5);
    EXPECT_EQ(result, -1) << "the loader still waiting does not answer AT";
    EXPECT_TRUE(rig.sent_ends_with("\r\nAT\r"));
    EXPECT_EQ(modem.mode(), vmodem::Mode::resident);
}

// A resident loader of the test's own: silent while records stream (or saying noise after each),
// a complaint after every S7 record when asked, and OK to "AT".
LineScript resident_script(std::string after_record, std::string after_end, bool answers_at) {
    return [=](const std::string& line) -> std::string {
        if (line.starts_with("S3")) return after_record;
        if (line.starts_with("S7")) return after_end;
        if (line == "AT") return answers_at ? "\r\nOK\r\n" : "";
        return "";
    };
}

TEST(UploadResident, FivePassesWithTheirTitlesBarsAndTheElapsedTimeOfTheLast) {
    UploadRig rig;
    rig.attach_script(resident_script("", "\r\nFLASH PROGRAMMING ERROR\r\n", true));
    std::string firmware = rig.write_firmware(NEW_VERSION, 1234);
    std::string first_line = file_lines(firmware)[0];
    std::vector<std::string> titles;
    std::vector<int> widths;
    rig.on_sent([&](uint8_t byte) {
        if (byte == '\n' && rig.sent_ends_with(first_line + "\r\n")) {
            titles.push_back(screen_row(TITLE_ROW));
            widths.push_back(find_bar().width);
        }
    });
    int result = 0;
    rig.run(57600, [&] {
        use_firmware(firmware);
        result = upload_firmware_resident(0);
    });
    EXPECT_EQ(result, 1) << "the probe is answered after five failed passes";
    auto records = records_sent(rig.sent());
    ASSERT_EQ(passes(records), 5);
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_NE(titles[0].find("Uploading Firmware at 57600 BPS, #Records: 1234"), std::string::npos)
        << titles[0];
    for (int pass = 1; pass < 5; ++pass) {
        char title[80];
        snprintf(title, sizeof(title), "RELOADING #%d Firmware at 57600 BPS, #Records: 1234", pass);
        EXPECT_NE(titles[pass].find(title), std::string::npos) << titles[pass];
    }
    EXPECT_EQ(widths, std::vector<int>(5, 13));
    // The last pass: 36 ticks gathering before its first record, the records, 36 ticks after.
    const LineText& last_first = records[records.size() - 1 - 1234];  // before the probe
    ASSERT_TRUE(last_first.text.starts_with(first_line));
    const LineText& last_s7 = records[records.size() - 2];  // the probe's "AT\r" follows it
    ASSERT_TRUE(last_s7.text.starts_with("S7"));
    double expected = 36 + ticks_between(last_first.first, last_s7.last) + 36;
    EXPECT_NEAR(elapsed_time.milliseconds / 55.0, expected, 2.0);
}

struct PaceCase {
    const char* name;
    std::string after_record;
    double gap_min_ms, gap_max_ms;
};

TEST(UploadResident, PauseAfterEachRecordAndOutputDuringAPassDropped) {
    const PaceCase cases[] = {
        // 250 refresh toggles of 15 us, and the first byte of the next CR LF.
        {"a silent loader", "", 3.6, 4.2},
        // The modem's noise waits 5 ticks and is dropped; the pass still succeeds.
        {"noise after every record", "#~?", 4 * 54.9 + 3.7, 5 * 54.9 + 4.2},
    };
    for (const PaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        rig.attach_script(resident_script(c.after_record, "", true));
        std::string firmware = rig.write_firmware(NEW_VERSION, 10);
        int result = 0;
        rig.run(57600, [&] {
            use_firmware(firmware);
            result = upload_firmware_resident(0);
        });
        EXPECT_EQ(result, 1);
        auto pieces = split_sent(rig.sent(), "\r\n");
        // CR LF, record 1, CR LF, record 2, ...: the pause lies between a record and the next CR
        // LF.
        int gaps = 0;
        for (size_t i = 3; i + 1 < pieces.size(); i += 2) {
            if (pieces[i + 1].text != "\r\n") break;
            double ms = (pieces[i + 1].first - pieces[i].last) / 1e6;
            EXPECT_GT(ms, c.gap_min_ms) << i;
            EXPECT_LT(ms, c.gap_max_ms) << i;
            ++gaps;
        }
        EXPECT_EQ(gaps, 8) << "records 2 to 9, each followed by the next";
        EXPECT_EQ(passes(records_sent(rig.sent())), 1);
    }
}

TEST(UploadResident, ReloadCountsTheFileAgainAndSaysReloading) {
    UploadRig rig;
    rig.attach_script(resident_script("", "", true));
    std::string firmware = rig.write_firmware(NEW_VERSION, 15);
    std::string first_line = file_lines(firmware)[0];
    std::string title;
    rig.on_sent([&](uint8_t byte) {
        if (byte == '\n' && rig.sent_ends_with(first_line + "\r\n")) title = screen_row(TITLE_ROW);
    });
    int result = 0;
    rig.run(9600, [&] {
        snprintf(run_settings.firmware_file, sizeof(run_settings.firmware_file), "%s",
                 firmware.c_str());
        update_files.firmware_record_count = 0;
        result = upload_firmware_resident(1);
    });
    EXPECT_EQ(result, 1);
    EXPECT_NE(title.find("Reloading Firmware at 9600 BPS, #Records: 15"), std::string::npos)
        << title;
}

TEST(UploadResident, ProbeUnansweredAfterAGoodPassFails) {
    UploadRig rig;
    rig.attach_script(resident_script("", "", false));
    std::string firmware = rig.write_firmware(NEW_VERSION, 5);
    int result = 0;
    rig.run(57600, [&] {
        use_firmware(firmware);
        result = upload_firmware_resident(0);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(passes(records_sent(rig.sent())), 1);
}

}  // namespace
