// The two download entries with the exact texts they send and await.
#include <gtest/gtest.h>

#include <cstdio>

#include "firmware/download_entry.h"
#include "line/serial_line.h"
#include "machine/platform.h"
#include "pc/bus.h"
#include "pc/machine.h"
#include "support/line_harness.h"
#include "support/screen_harness.h"
#include "support/uploads_harness.h"

namespace {

using namespace test_support;

// Checks the two functions that put the modem into a download mode: the command they send, the
// reply they accept and their answer of 1 or 0. One sends a fixed command and needs the complete
// entry text; the other adds a digit chosen from the line speed and is content with a shorter
// text. The tests run them against the virtual modem, a scripted reply and a silent modem, reading
// the sent text from the rig after the run.
TEST(UploadEntry, DownloadModeSendsAtStarStarAndAwaitsTheFullText) {
    UploadRig rig;
    auto& modem = rig.attach_modem();
    int result = 0;
    rig.run(38400, [&] { result = enter_download_mode(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(rig.sent_text(), "AT**\r");
    EXPECT_EQ(modem.mode(), vmodem::Mode::download);
}

struct ResidentCase {
    uint32_t speed;
    const char* command;
};

TEST(UploadEntry, ResidentEntryCommandByTheUploadSpeed) {
    // The digit follows the speed the line already has: 2 for 57600, 1 for 38400, and 0 for both
    // 19200 and 9600.
    const ResidentCase cases[] = {
        {57600, "AT**2\r"}, {38400, "AT**1\r"}, {19200, "AT**0\r"}, {9600, "AT**0\r"}};
    for (const ResidentCase& c : cases) {
        SCOPED_TRACE(c.speed);
        UploadRig rig;
        vmodem::ModemConfig config;
        config.version = "V1.000-V34_DP";
        auto& modem = rig.attach_modem(config);
        int result = 0;
        rig.run(c.speed, [&] { result = enter_resident_download(); });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(rig.sent_text(), c.command);
        EXPECT_EQ(modem.mode(), vmodem::Mode::resident);
        EXPECT_EQ(line_speed, c.speed) << "the line keeps its speed";
    }
}

// A modem whose download mode ends its entry text with one CR LF only.
std::string short_entry_text(const std::string& line) {
    // The prefix matches both entry commands, so the two functions get the same reply and differ
    // only in how they judge it.
    return line.starts_with("AT**") ? "Download initiated ..\r\n" : "";
}

TEST(UploadEntry, OneLineEndLessIsRefusedForAtStarStarAndTakenForTheResidentEntry) {
    {
        UploadRig rig;
        rig.attach_script(short_entry_text);
        int result = -2;
        int ticks = 0;
        rig.run(38400, [&] {
            line_harness::tick_edge();
            pc::Time start = pc::now();
            result = enter_download_mode();
            ticks = whole_ticks_between(start, pc::now());
        });
        EXPECT_EQ(result, 0);
        // A refusal comes only after the full wait of 54 ticks, about three seconds at 18.2 ticks
        // a second.
        EXPECT_EQ(ticks, 54) << "the whole wait";
    }
    {
        UploadRig rig;
        rig.attach_script(short_entry_text);
        int result = -2;
        rig.run(38400, [&] { result = enter_resident_download(); });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(rig.sent_text(), "AT**1\r");
    }
}

// The line's receive handler, with the host taking the CPU away once, at the interrupt of a given
// received byte, before the handler reads it.
int interrupts_seen = 0;
int away_at_interrupt = 0;
pc::Time away_for = 0;

void receive_after_host_away() {
    if (++interrupts_seen == away_at_interrupt) pc::machine_host_away(away_for);
    uart_receive_handler();
}

// A loaded host preempts the program while the confirmation streams in (the echo of "AT**\r" is
// the first five interrupts): the confirmation is taken whole, as a PC would have taken it.
TEST(UploadEntry, HostAwayWhileTheConfirmationArrivesLosesNoneOfIt) {
    struct Case {
        const char* name;
        int at_interrupt;
        pc::Time away;
    };
    const Case cases[] = {
        {"5 ms inside the text", 15, 5 * pc::NANOS_PER_MILLI},
        {"300 ms at its first byte", 6, 300 * pc::NANOS_PER_MILLI},
        {"2 ms at its line ends", 28, 2 * pc::NANOS_PER_MILLI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        auto& modem = rig.attach_modem();
        int result = -2;
        rig.run(38400, [&] {
            interrupts_seen = 0;
            away_at_interrupt = c.at_interrupt;
            away_for = c.away;
            vector_set(serial_line.vector, handler_address(receive_after_host_away));
            result = enter_download_mode();
        });
        EXPECT_EQ(result, 1);
        EXPECT_GE(interrupts_seen, c.at_interrupt) << "the host went away";
        EXPECT_EQ(pc::com_received_lost(1), 0u);
        EXPECT_EQ(modem.mode(), vmodem::Mode::download);
    }
}

TEST(UploadEntry, SilentModemConfirmsNeither) {
    UploadRig rig;
    vmodem::ModemConfig config;
    config.faults.silent = true;
    rig.attach_modem(config);
    int download = -2, resident = -2;
    rig.run(19200, [&] {
        download = enter_download_mode();
        resident = enter_resident_download();
    });
    EXPECT_EQ(download, 0);
    EXPECT_EQ(resident, 0);
    // Each command goes out once: neither function repeats it when no reply comes.
    EXPECT_EQ(rig.sent_text(), "AT**\rAT**0\r");
}

}  // namespace
