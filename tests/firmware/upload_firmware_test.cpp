// The firmware upload through the bootstrap loader: four sends of a record with the erase wait and
// the red first cell, five passes with the RELOADING title, the "success" verdict, the elapsed
// time, the bar, and the flash that the virtual modem holds afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "driver/run_settings.h"
#include "firmware/bootstrap_upload.h"
#include "firmware/download_entry.h"
#include "firmware/firmware_upload.h"
#include "firmware/resident_upload.h"
#include "firmware/srecord.h"
#include "line/tick_timers.h"
#include "screen/colour_schemes.h"
#include "screen/windows.h"
#include "support/line_harness.h"
#include "support/screen_harness.h"
#include "support/uploads_harness.h"
#include "virtual_modem/flash.h"

namespace {

using namespace test_support;

// Runs the firmware upload on a simulated line and judges it by the bytes sent, the ticks between
// them, the screen and the flash of the virtual modem. Most tests go through
// bootstrap_then_upload, which enters download mode, loads the bootstrap and then starts the
// firmware upload; others call an upload directly with scripted replies. Hooks on sent bytes read
// the screen while the upload is running, because the progress box is gone once it ends well. The
// record counts in update_files have to be set before an upload, as they size the bar and appear
// in the title.
constexpr char NEW_VERSION[] = "V1.300-V34_DS";
// Screen rows of the progress box, counted from 0 as screen_row takes them.
constexpr int TITLE_ROW = 11;
constexpr int COUNTER_ROW = 15;

// The firmware file as an upgrade has it after the check: its name in the run settings and its
// record count in UpdateFiles.
void use_firmware(const std::string& name) {
    snprintf(run_settings.firmware_file, sizeof(run_settings.firmware_file), "%s", name.c_str());
    // The count takes in the closing S7 record, so a file written with 20 records shows as 20 in
    // the title.
    update_files.firmware_record_count = check_record_file(name.c_str());
}

// The serial upgrade up to the firmware upload: the download entry and the bootstrap, then
// before_upload (faults to set, say), the upload, and after_upload while the program still runs.
// Returns the number of bytes sent before the firmware's first record.
size_t bootstrap_then_upload(UploadRig& rig, const std::string& firmware, int reload, int& result,
                             const std::function<void()>& before_upload = {},
                             const std::function<void()>& after_upload = {}) {
    std::string bootstrap = rig.write_bootstrap('S');
    size_t from = 0;
    rig.run(57600, [&] {
        use_firmware(firmware);
        snprintf(update_files.bootstrap_file, sizeof(update_files.bootstrap_file), "%s",
                 bootstrap.c_str());
        update_files.bootstrap_record_count = check_record_file(bootstrap.c_str());
        // A failed ASSERT leaves only this lambda, not the test. The upload is then skipped,
        // result keeps the caller's value and the function returns 0.
        ASSERT_EQ(enter_download_mode(), 1);
        ASSERT_EQ(upload_bootstrap(), 1);
        if (before_upload) before_upload();
        // Taken after before_upload and right before the upload, so that everything from this
        // index on belongs to the firmware.
        from = rig.sent().size();
        result = upload_firmware(reload);
        if (after_upload) after_upload();
    });
    return from;
}

// Sets the modem's faults once the bootstrap is in, before the firmware upload.
std::function<void()> faults_then(vmodem::VirtualModem& modem, vmodem::Faults faults) {
    // The faults are copied because the function object may outlive the caller's variable; the
    // modem is held by reference and has to live through the run. Setting them this late keeps the
    // bootstrap upload free of faults.
    return [&modem, faults] { modem.set_faults(faults); };
}

std::vector<LineText> record_sends(const UploadRig& rig, size_t from) {
    // Only the bytes from the given index on are cut into sends. Each piece keeps its closing CR
    // LF CR and the times of its first and last byte, which the timing checks use.
    std::vector<LineByte> sent(rig.sent().begin() + from, rig.sent().end());
    return split_sent(sent, "\r\n\r");
}

// An S7 record closes each pass over the file and is sent once in it, so this number is also the
// number of passes.
int s7_sends(const std::vector<LineText>& sends) {
    int n = 0;
    for (const LineText& s : sends)
        n += s.text.starts_with("S7");
    return n;
}

TEST(UploadFirmware, SendsEachRecordOnceAndLeavesTheImageInTheFlash) {
    UploadRig rig;
    auto& modem = rig.attach_modem();
    std::string firmware = rig.write_firmware(NEW_VERSION, 40);
    int result = 0;
    std::string erase_row;
    rig.on_sent([&](uint8_t) {
        // The hook is also called during the bootstrap, so it waits for the firmware's own first
        // line. Ten ticks later the upload is well inside the 72 ticks of the erase wait.
        if (erase_row.empty() && rig.sent_ends_with(file_lines(firmware)[0] + "\r\n\r"))
            rig.after_ticks(10, [&] { erase_row = screen_row(21); });
    });
    size_t from = bootstrap_then_upload(rig, firmware, 0, result);
    EXPECT_EQ(result, 1);
    std::string expected;
    for (const std::string& line : file_lines(firmware))
        expected += line + "\r\n\r";
    EXPECT_EQ(rig.sent_text().substr(from), expected);
    EXPECT_EQ(vmodem::flash_differs_from_file(modem.flash(), firmware), "");
    EXPECT_EQ(modem.version(), NEW_VERSION) << "restarted with the new firmware";
    EXPECT_EQ(erase_row.substr(26, 27), "WAITING FOR FLASH ROM ERASE") << erase_row;
    // The second record waits for the erase wait (72 ticks) and the first record's ".".
    auto sends = record_sends(rig, from);
    EXPECT_EQ(whole_ticks_between(sends[0].last, sends[1].first), 72);
    EXPECT_EQ(window_stack.entries[0].cells, nullptr) << "the progress box is closed";
    EXPECT_EQ(record_file_slot.file, nullptr);
}

// The erase wait tick by tick, seen in the middle of each tick: the text bright for 4 ticks, dim
// for 4, nine times over, then blanks.
TEST(UploadFirmware, EraseWaitFlashesItsTextForSeventyTwoTicks) {
    UploadRig rig;
    rig.attach_modem();
    std::string seen;
    int ticks = 0;
    rig.run(57600, [&] {
        line_harness::tick_edge();
        const pc::Time start = pc::now();
        // This sets up 73 looks, at 0.5, 1.5 and so on up to 72.5 ticks. The last one falls after
        // the wait has ended and should find the text blanked. Looking in the middle of a tick
        // avoids a race with the change at its edge.
        for (int k = 0; k <= 72; ++k) {
            rig.after_ticks(k + 0.5, [&seen] {
                const uint8_t bright = colour_scheme.screen_bg << 4 | colour_scheme.screen_fg;
                if (screen_char(26, 21) != 'W') {
                    seen += ' ';
                } else {
                    // Any attribute other than the bright one is noted as dim.
                    seen += screen_attr(26, 21) == bright ? 'B' : 'D';
                }
            });
        }
        EXPECT_EQ(wait_flash_erase(), 1);
        ticks = whole_ticks_between(start, pc::now());
        // Keeps the machine running for one more tick; without it the look at 72.5 ticks would not
        // take place before the run ends.
        line_harness::idle_for(pc::PIT_TICK);
    });
    EXPECT_EQ(ticks, 72);
    std::string expected;
    for (int i = 0; i < 9; ++i)
        expected += "BBBBDDDD";
    EXPECT_EQ(seen, expected + " ");
}

// The first half cell of the bar during each erase wait, and the sends of the first record.
struct FirstRecordWatch {
    std::vector<uint8_t> cell_fg;
    std::string first_line;
};

void watch_first_record(UploadRig& rig, FirstRecordWatch& watch) {
    rig.on_sent([&rig, &watch](uint8_t byte) {
        // The hook sees each byte, so it returns unless this one completes the first record with
        // its CR LF CR.
        if (byte != '\r' || !rig.sent_ends_with(watch.first_line + "\r\n\r")) return;
        rig.after_ticks(10, [&watch] {
            BarPlace bar = find_bar();
            // Character 221 of the PC character set is the left half block: its foreground paints
            // the filled half and its background the empty one. The foreground is therefore the
            // colour of the mark, and the background has to remain that of the bar.
            EXPECT_EQ(screen_char(bar.x, bar.y), 221);
            EXPECT_EQ(screen_attr(bar.x, bar.y) >> 4, colour_scheme.progress_bg);
            watch.cell_fg.push_back(screen_attr(bar.x, bar.y) & 0x0F);
        });
    });
}

TEST(UploadFirmware, UnansweredFirstRecordIsSentFourTimesWithTheEraseWaitAndTurnsRed) {
    UploadRig rig;
    vmodem::ModemConfig config;
    auto& modem = rig.attach_modem(config);
    std::string firmware = rig.write_firmware(NEW_VERSION, 20);
    FirstRecordWatch watch{{}, file_lines(firmware)[0]};
    watch_first_record(rig, watch);
    vmodem::Faults faults;
    // Five is one more than the four sends a record gets, so the first record is never confirmed
    // and the upload gives up.
    faults.ack_after = 5;  // the loader answers too late
    int result = 0;
    size_t from = bootstrap_then_upload(rig, firmware, 0, result, faults_then(modem, faults), [] {
        // These checks run before the run ends: after a failed record the box and the open file
        // are left in place for later steps, unlike after a good upload.
        EXPECT_NE(window_stack.entries[0].cells, nullptr) << "the box stays for the failure page";
        EXPECT_NE(record_file_slot.file, nullptr) << "the file stays for the shutdown";
    });
    EXPECT_EQ(result, -1);
    auto sends = record_sends(rig, from);
    ASSERT_EQ(sends.size(), 4u);
    for (const LineText& s : sends)
        EXPECT_EQ(s.text, watch.first_line + "\r\n\r");
    // Each send: the erase wait (72 ticks), 18 ticks for ".", 4 ticks gathering.
    for (size_t i = 1; i < sends.size(); ++i) {
        EXPECT_EQ(whole_ticks_between(sends[i - 1].last, sends[i].first), 72 + 18 + 4) << i;
    }
    // The first send shows the normal fill colour. From the second send on, the mark takes the
    // warning background colour as its foreground.
    std::vector<uint8_t> colours = {colour_scheme.bar_fill, colour_scheme.warning_bg,
                                    colour_scheme.warning_bg, colour_scheme.warning_bg};
    EXPECT_EQ(watch.cell_fg, colours);
}

TEST(UploadFirmware, FirstRecordAnsweredOnItsSecondSendGoesOn) {
    UploadRig rig;
    auto& modem = rig.attach_modem();
    std::string firmware = rig.write_firmware(NEW_VERSION, 12);
    FirstRecordWatch watch{{}, file_lines(firmware)[0]};
    watch_first_record(rig, watch);
    vmodem::Faults faults;
    // The fault holds for each S3 record, not just the first. With 12 records, 11 are sent twice
    // and the S7 once, which makes 23 sends.
    faults.ack_after = 2;
    int result = 0;
    size_t from = bootstrap_then_upload(rig, firmware, 0, result, faults_then(modem, faults));
    EXPECT_EQ(result, 1);
    std::vector<uint8_t> colours = {colour_scheme.bar_fill, colour_scheme.warning_bg};
    EXPECT_EQ(watch.cell_fg, colours);
    EXPECT_EQ(record_sends(rig, from).size(), 2u * 11 + 1) << "each S3 record twice, S7 once";
    EXPECT_EQ(vmodem::flash_differs_from_file(modem.flash(), firmware), "");
}

TEST(UploadFirmware, FivePassesWithTheReloadingTitleWhenSuccessNeverComes) {
    UploadRig rig;
    auto& modem = rig.attach_modem();
    std::string firmware = rig.write_firmware(NEW_VERSION, 20);
    std::string first_line = file_lines(firmware)[0];
    std::vector<std::string> titles;
    rig.on_sent([&](uint8_t byte) {
        // The title as the first record of each pass has gone out.
        if (byte == '\r' && rig.sent_ends_with(first_line + "\r\n\r"))
            titles.push_back(screen_row(TITLE_ROW));
    });
    vmodem::Faults faults;
    // The records are still confirmed one by one; only the final report lacks "success". Each
    // failure therefore costs a whole pass rather than a repeated record.
    faults.refuse_image = true;
    int result = 0;
    size_t from = bootstrap_then_upload(rig, firmware, 0, result, faults_then(modem, faults));
    EXPECT_EQ(result, -1);
    auto sends = record_sends(rig, from);
    ASSERT_EQ(sends.size(), 5u * 20);
    EXPECT_EQ(s7_sends(sends), 5);
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_NE(titles[0].find("Uploading Firmware at 57600 BPS, #Records: 20"), std::string::npos)
        << titles[0];
    // Pass 0 has the plain title, so the numbers run from #1 to #4 for the four repeats.
    for (int pass = 1; pass < 5; ++pass) {
        char title[80];
        snprintf(title, sizeof(title), "RELOADING #%d - Firmware at 57600 BPS, #Records: 20", pass);
        EXPECT_NE(titles[pass].find(title), std::string::npos) << titles[pass];
    }
    // Between passes: the 90 ticks waiting for the report, 18 of pause, 36 gathering.
    for (int pass = 1; pass < 5; ++pass) {
        // With 20 records to a pass, index pass * 20 - 1 is the S7 that ended the pass before and
        // pass * 20 the first record of the new one. The gap comes to 144 ticks.
        EXPECT_EQ(whole_ticks_between(sends[pass * 20 - 1].last, sends[pass * 20].first),
                  90 + 18 + 36)
            << pass;
    }
    // The elapsed time covers every pass: 36 ticks before the first record, the five passes, and
    // the 90 ticks waited for the last report.
    double expected = 36 + ticks_between(sends.front().first, sends.back().last) + 90;
    // The clock is taken to count 55 milliseconds a tick, so the division gives ticks; two ticks
    // of difference are allowed.
    EXPECT_NEAR(elapsed_time.milliseconds / 55.0, expected, 2.0);
    EXPECT_EQ(window_stack.entries[0].cells, nullptr) << "the progress box is closed";
}

struct ReportCase {
    const char* name;
    const char* report;
    int passes;
    int result;
};

// The verdict is a search for "success" in exactly this case and at any place. "successfully"
// contains it, while "succeeded" parts from it after "succe". Without it the upload runs all five
// passes and answers -1.
TEST(UploadFirmware, SuccessAnywhereInTheLastReplyDecides) {
    const ReportCase cases[] = {
        {"the full report", "Device successfully programmed\r\n", 1, 1},
        {"success inside another text", "\r\nflash written: success\r\n", 1, 1},
        {"the report without its line end", "Device successfully programmed", 1, 1},
        {"capitals do not count", "DEVICE SUCCESSFULLY PROGRAMMED\r\n", 5, -1},
        {"nor another word", "programming succeeded\r\n", 5, -1},
        {"a failure report", "Device programming failed\r\n", 5, -1},
        {"nothing", "", 5, -1},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        std::string firmware = rig.write_firmware(NEW_VERSION, 5);
        std::string report = c.report;
        // The script confirms each S3 record and gives the report for the S7, so no bootstrap is
        // needed, and the sends can be counted from index 0.
        rig.attach_script([report](const std::string& line) {
            return line.starts_with("S3") ? std::string(".") : report;
        });
        int result = 0;
        rig.run(38400, [&] {
            use_firmware(firmware);
            result = upload_firmware(0);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(s7_sends(record_sends(rig, 0)), c.passes);
    }
}

TEST(UploadFirmware, ReloadCountsTheFileAgainAndSaysReloading) {
    UploadRig rig;
    auto& modem = rig.attach_modem();
    std::string firmware = rig.write_firmware(NEW_VERSION, 25);
    std::string first_line = file_lines(firmware)[0];
    std::string title;
    rig.on_sent([&](uint8_t byte) {
        if (byte == '\r' && rig.sent_ends_with(first_line + "\r\n\r"))
            title = screen_row(TITLE_ROW);
    });
    int result = 0;
    // The count is cleared just before the upload, so the 25 seen afterwards, also in the title,
    // can only come from the reload counting the file again.
    bootstrap_then_upload(rig, firmware, 1, result, [] { update_files.firmware_record_count = 0; });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(update_files.firmware_record_count, 25);
    EXPECT_NE(title.find("Reloading Firmware at 57600 BPS, #Records: 25"), std::string::npos)
        << title;
    EXPECT_EQ(vmodem::flash_differs_from_file(modem.flash(), firmware), "");
}

struct FirmwareBarCase {
    int records;
    int width;
    int step;
};

TEST(UploadFirmware, BarWidthAndStepFor100To8000Records) {
    // The figures fit a width of one cell for each 100 records begun, up to 64, and a step of
    // records / (2 x width) rounded down. For 1234 records that is 13 cells and 1234 / 26 = 47;
    // for 8000 the limit of 64 holds and 8000 / 128 = 62.
    const FirmwareBarCase cases[] = {{100, 1, 50}, {101, 2, 25}, {1234, 13, 47}, {8000, 64, 62}};
    for (const FirmwareBarCase& c : cases) {
        SCOPED_TRACE(c.records);
        UploadRig rig;
        vmodem::ModemConfig config;
        config.flash_size = 1024 * 1024;
        auto& modem = rig.attach_modem(config);
        std::string firmware = rig.write_firmware(NEW_VERSION, c.records);
        std::vector<int> seen;  // half steps as each record of the firmware starts on the line
        BarPlace bar;
        std::string counter;
        // Stays false while the bootstrap is sent, so that its records and its bar are left out.
        bool counting = false;
        bool record_start = false;
        rig.on_sent([&](uint8_t byte) {
            // Whether this byte starts a record was decided at the byte before, so the flag is
            // used here before it is updated below. The entry for record m shows the bar after m
            // records are done.
            if (counting && record_start && byte == 'S') {
                if (bar.width == 0) bar = find_bar();
                seen.push_back(bar_half_steps(bar.x, bar.y, bar.width));
            }
            record_start = byte == '\r' && rig.sent_ends_with("\n\r");
            // By now the last record has gone out with its line end, so the counter should show
            // the full number.
            if (counting && record_start && int(seen.size()) == c.records)
                counter = screen_row(COUNTER_ROW);
        });
        int result = 0;
        bootstrap_then_upload(rig, firmware, 0, result, [&] {
            counting = true;
            // No firmware record comes before the first one, so its start has to be announced by
            // hand.
            record_start = true;
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(bar.width, c.width);
        ASSERT_EQ(seen.size(), size_t(c.records));
        // A half step after every step records, from record step + 1 on, until the bar is full;
        // the first record's mark shows as a half cell before that.
        for (int m = 0; m < c.records; ++m) {
            // With 101 records the step is 25 and the width 2. The bar shows 0 before the first
            // record, then 1 up to m = 50, 2 from m = 51 and 3 from m = 76. The limit of 2 x width
            // matters in the longer files: 8000 records fill all 128 half steps at m = 7937.
            int expected = m == 0 ? 0 : std::max(1, std::min((m - 1) / c.step, 2 * c.width));
            ASSERT_EQ(seen[m], expected) << "after " << m << " records";
        }
        char shown[40];
        snprintf(shown, sizeof(shown), "Record: %04d", c.records);
        EXPECT_NE(counter.find(shown), std::string::npos) << counter;
        EXPECT_EQ(vmodem::flash_differs_from_file(modem.flash(), firmware), "");
    }
}

struct MissingFileCase {
    const char* name;
    std::function<int()> upload;
    const char* message;
    const char* title;
};

TEST(UploadFirmware, FileThatCannotBeOpenedStopsEachUploadWithItsMessage) {
    const MissingFileCase cases[] = {
        {"the bootstrap", upload_bootstrap, " Could NOT Open Bootstrap File: AMD_DS14.S37 ",
         "Uploading Bootstrap"},
        {"the firmware through the bootstrap loader", [] { return upload_firmware(0); },
         " Could NOT Open Firmware File: V34130DS.S37 ", "Uploading Firmware"},
        {"the firmware to the resident loader", [] { return upload_firmware_resident(0); },
         " Could NOT Open Firmware File: V34130DS.S37 ", "Uploading Firmware"},
    };
    // A file that is not there, or was swapped after its check for a link to an endless device or
    // for a FIFO: each cannot be opened, at once, and nothing is sent.
    for (const char* kind : {"missing", "link_to_dev_zero", "fifo"})
        for (const MissingFileCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            UploadRig rig;
            for (const char* file : {"AMD_DS14.S37", "V34130DS.S37"}) {
                const std::string path = rig.directory().path() + "/" + file;
                if (std::string(kind) == "link_to_dev_zero") {
                    // Reading this link would never reach an end, so the upload has to refuse it
                    // when opening.
                    ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
                } else if (std::string(kind) == "fifo") {
                    // Opening a FIFO for reading normally blocks until a writer comes, and here
                    // none ever does. An upload that simply opened it would hang the test.
                    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                }
            }
            rig.attach_modem();
            int result = 0;
            std::string screen;
            rig.run(38400, [&] {
                // No keys are scripted in this test, so the message must not depend on one.
                run_settings.prompts = 0;
                snprintf(update_files.bootstrap_file, sizeof(update_files.bootstrap_file),
                         "AMD_DS14.S37");
                // Both counts are set by hand because these files could not be checked; they let
                // each upload get as far as opening its file.
                update_files.bootstrap_record_count = 7;
                snprintf(run_settings.firmware_file, sizeof(run_settings.firmware_file),
                         "V34130DS.S37");
                update_files.firmware_record_count = 20;
                result = c.upload();
                screen = screen_snapshot();
            });
            EXPECT_EQ(result, -1);
            EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
            EXPECT_NE(screen.find(" Press any Key To Exit "), std::string::npos) << screen;
            EXPECT_EQ(screen.find(c.title), std::string::npos) << "the progress box is closed";
            EXPECT_EQ(rig.sent_text(), "");
        }
}

struct ZeroWidthCase {
    const char* name;
    std::function<int()> upload;
};

TEST(UploadFirmware, BarOfNoCellsDividesByOneAndLeavesItsFrameAlone) {
    const ZeroWidthCase cases[] = {
        {"the bootstrap", upload_bootstrap},
        {"the firmware through the bootstrap loader", [] { return upload_firmware(0); }},
        {"the firmware to the resident loader", [] { return upload_firmware_resident(0); }},
    };
    for (const ZeroWidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        rig.attach_script([](const std::string& line) -> std::string {
            // The script gives what the three uploads wait for: a "." for each S3 record, the
            // report after the S7, and OK for a plain AT.
            if (line.starts_with("S3")) return ".";
            if (line.starts_with("S7")) return "Device successfully programmed\r\n";
            return line == "AT" ? "\r\nOK\r\n" : "";
        });
        std::string firmware = rig.write_firmware(NEW_VERSION, 5);
        std::string bootstrap = rig.write_bootstrap('S', 5);
        std::vector<BarPlace> bars;
        rig.on_sent([&](uint8_t byte) {
            // Each record sent ends with CR LF CR, so the LF gives one look at the bar for each
            // record while the box is still open.
            if (byte == '\n') bars.push_back(find_bar());
        });
        int result = 0;
        rig.run(38400, [&] {
            use_firmware(firmware);
            snprintf(update_files.bootstrap_file, sizeof(update_files.bootstrap_file), "%s",
                     bootstrap.c_str());
            // Counts that ask for a bar of no cells.
            update_files.bootstrap_record_count = 0;
            // The files hold five records each, yet the counts say zero. Calling the uploads with
            // 0 instead of 1 matters, since a reload would count the firmware file again and give
            // the bar its cells back.
            update_files.firmware_record_count = 0;
            result = c.upload();
        });
        // All records still go out with a count of zero, so the count shapes the display and does
        // not end the upload.
        EXPECT_EQ(result, 1);
        // Without at least one look the loop below would check nothing.
        ASSERT_FALSE(bars.empty());
        for (const BarPlace& bar : bars) {
            EXPECT_GE(bar.x, 0) << "the bar's frame is whole";
            EXPECT_EQ(bar.width, 0);
        }
    }
}

}  // namespace
