// Download mode and the bootstrap loader: the entry texts, the acknowledgements, the erase, the
// report after the S7 record, the restart with the new firmware and what the flash then holds.
#include <gtest/gtest.h>

#include <fstream>

#include "line_peer.h"
#include "virtual_modem/report.h"
#include "virtual_modem/samples.h"

namespace vmodem_test {
namespace {

using vmodem::Mode;

TEST(DownloadMode, EntryText) {
    vmodem::VirtualModem modem;
    LinePeer peer(modem, 38400);
    peer.send("AT**\r");
    Time cr_at = peer.now();
    peer.wait(NANOS_PER_SECOND);
    EXPECT_EQ(peer.text(), "AT**\r" + std::string(vmodem::TEXT_DOWNLOAD));
    EXPECT_EQ(modem.mode(), Mode::download);
    // The entry text follows the answer time, at the command's speed.
    EXPECT_EQ(peer.got()[5].at, cr_at + modem.config().answer_time + peer.character_time());
    EXPECT_EQ(peer.got()[5].format.speed, 38400u);
}

TEST(DownloadMode, AnswersEachGoodBootstrapRecordAndStartsTheLoaderOnS7) {
    vmodem::VirtualModem modem;
    LinePeer peer(modem, 38400);
    peer.exchange("AT**\r");
    auto lines = lines_of(vmodem::sample_bootstrap('P', 5));
    std::string bad = lines[1];
    bad[bad.size() - 1] = bad.back() == '0' ? '1' : '0';  // checksum off by some

    EXPECT_EQ(send_record(peer, lines[0]), ".");
    EXPECT_EQ(send_record(peer, bad), "") << "a record with a bad checksum gets no answer";
    EXPECT_EQ(send_record(peer, lines[1]), ".") << "the good one sent again does";
    EXPECT_EQ(send_record(peer, "S00600004844521B"), "") << "no S0 records";
    EXPECT_EQ(send_record(peer, lines[2]), ".");
    EXPECT_EQ(send_record(peer, lines[3]), ".");
    EXPECT_EQ(modem.mode(), Mode::download);
    EXPECT_EQ(send_record(peer, lines[4]), "") << "the S7 record is not answered";
    EXPECT_EQ(modem.mode(), Mode::bootstrap);
}

// Download mode starts a bootstrap only when the image is whole: the header at the end record's
// address and every byte the header counts. Anything less (a bootstrap cut short, the firmware
// sent in its place) is thrown away at the end record, and the modem restarts with the firmware
// in its flash, which it never erased, and says why in its report. Every good S3 record is
// answered all the same.
TEST(DownloadMode, StartsOnlyAWholeBootstrapAndElseRestartsWithTheFlashFirmware) {
    const std::vector<vmodem::Record> boot = vmodem::sample_bootstrap('S');
    auto without = [&](size_t index) {
        std::vector<vmodem::Record> records = boot;
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(index));
        return records;
    };
    std::vector<vmodem::Record> elsewhere = boot;
    elsewhere.back().address = 0;
    std::vector<vmodem::Record> unmarked(2);
    unmarked[0] = {3, vmodem::LOADER_RAM_BASE, std::vector<uint8_t>(32, 0x20)};
    unmarked[1] = {7, vmodem::LOADER_RAM_BASE, {}};
    auto short_by = [&](size_t index) {
        return "not started: image short by " + std::to_string(boot[index].data.size()) + " bytes";
    };
    const std::string outside =
        "not started: S7 address 0x00000000 outside the loader RAM 0x00400000-0x0040FFFF";
    struct Case {
        const char* name;
        std::vector<vmodem::Record> records;
        bool starts;
        std::string bootstrap;  // the report's line
    };
    const Case cases[] = {
        {"whole", boot, true, "started"},
        {"last data record missing", without(boot.size() - 2), false, short_by(boot.size() - 2)},
        {"a middle record missing", without(3), false, short_by(3)},
        {"the header's record missing", without(0), false, "not started: header missing"},
        {"the end record alone", {boot.back()}, false, "not started: header missing"},
        {"the end record pointing elsewhere", elsewhere, false, outside},
        {"no header", unmarked, false, "not started: header missing"},
        {"the firmware instead", vmodem::sample_firmware("V1.300-V34_DS", 5), false, outside},
    };
    for (const Case& c : cases) {
        vmodem::VirtualModem modem;
        LinePeer peer(modem, 38400);
        peer.exchange("AT**\r");
        std::string said;
        for (const std::string& line : lines_of(c.records))
            said += send_record(peer, line);
        EXPECT_EQ(said, std::string(c.records.size() - 1, '.')) << c.name;
        const std::string report = vmodem::modem_report(modem);
        EXPECT_NE(report.find("\nbootstrap: " + c.bootstrap + "\n"), std::string::npos)
            << c.name << "\n"
            << report;
        if (c.starts) {
            EXPECT_EQ(modem.mode(), Mode::bootstrap) << c.name;
            continue;
        }
        EXPECT_EQ(modem.mode(), Mode::command) << c.name;
        EXPECT_EQ(peer.exchange("ATI3\r"), "ATI3\r\r\nV1.210-V34_DS\r\n\r\nOK\r\n") << c.name;
        EXPECT_EQ(modem.flash().erase_count(), 0) << c.name;
    }
}

TEST(DownloadMode, PeriodFollowsTheRecordTime) {
    vmodem::ModemConfig config;
    config.record_time = 7 * NANOS_PER_MILLI;
    vmodem::VirtualModem modem(config);
    LinePeer peer(modem, 57600);
    peer.exchange("AT**\r");
    size_t from = peer.mark();
    peer.send(lines_of(vmodem::sample_bootstrap('S'))[0] + "\r");
    Time cr_at = peer.now();
    peer.wait(NANOS_PER_SECOND);
    ASSERT_EQ(peer.text(from), ".");
    EXPECT_EQ(peer.got()[from].at, cr_at + config.record_time + peer.character_time());
}

struct ResidentEntry {
    const char* name;
    const char* version;
    uint32_t max_speed;
    uint32_t speed;
    const char* command;
    uint32_t loader_speed;  // 0: refused with ERROR
};

TEST(DownloadMode, ResidentEntryTable) {
    const ResidentEntry rows[] = {
        {"AT**0 keeps 9600", "V1.000-V34_DP", 57600, 9600, "AT**0\r", 9600},
        {"AT**0 keeps 19200", "V1.000-V34_DP", 57600, 19200, "AT**0\r", 19200},
        {"AT**1 is 38400", "V1.000-V34_DP", 57600, 38400, "AT**1\r", 38400},
        {"AT**2 is 57600", "V0.870-V34_DP", 57600, 57600, "AT**2\r", 57600},
        {"AT**2 sent at 38400 still 57600", "V1.000-V34_DP", 57600, 38400, "AT**2\r", 57600},
        {"AT**2 above the maximum", "V1.000-V34_DP", 38400, 38400, "AT**2\r", 0},
        {"AT**3", "V1.000-V34_DP", 57600, 9600, "AT**3\r", 0},
        {"later parallel firmware", "V1.210-V34_DP", 57600, 38400, "AT**1\r", 0},
        {"one digit off", "V1.001-V34_DP", 57600, 9600, "AT**0\r", 0},
    };
    for (const ResidentEntry& row : rows) {
        vmodem::ModemConfig config;
        config.version = row.version;
        config.max_speed = row.max_speed;
        vmodem::VirtualModem modem(config);
        LinePeer peer(modem, row.speed);
        std::string answer = peer.exchange(row.command);
        if (row.loader_speed == 0) {
            EXPECT_EQ(answer, row.command + std::string(vmodem::TEXT_ERROR)) << row.name;
            EXPECT_EQ(modem.mode(), Mode::command) << row.name;
            continue;
        }
        EXPECT_EQ(answer, row.command + std::string(vmodem::TEXT_RESIDENT_DOWNLOAD)) << row.name;
        EXPECT_EQ(modem.mode(), Mode::resident) << row.name;
        EXPECT_EQ(modem.line_format().speed, row.loader_speed) << row.name;
        for (const Got& got : peer.got())
            EXPECT_EQ(got.format.speed, row.speed) << row.name;
    }
}

TEST_F(BootstrapFixture, ErasesOnTheFirstRecordAndAnswersAfterTheErase) {
    config.erase_time = 3 * NANOS_PER_SECOND;
    config.record_time = 2 * NANOS_PER_MILLI;
    start();
    auto lines = lines_of(vmodem::sample_firmware("V1.220-V34_DS", 10));
    int erases = modem->flash().erase_count();
    size_t from = peer->mark();
    peer->send(lines[0] + "\r\n\r");
    Time cr_at = peer->now() - 2 * peer->character_time();
    // Record 2 sent at once waits in the loader until the erase is over.
    peer->send(lines[1] + "\r\n\r");
    peer->wait(5 * NANOS_PER_SECOND);
    ASSERT_EQ(peer->text(from), "..");
    EXPECT_EQ(modem->flash().erase_count(), erases + 1);
    Time first_dot = peer->got()[from].at;
    EXPECT_EQ(first_dot, cr_at + config.erase_time + config.record_time + peer->character_time());
    EXPECT_EQ(peer->got()[from + 1].at, first_dot + config.record_time);
}

TEST_F(BootstrapFixture, WholePassReportsSuccessAndRestartsWithTheNewVersion) {
    start(38400);
    auto records = vmodem::sample_firmware("V1.220-V34_DS", 40);
    std::string said = pass(lines_of(records));
    EXPECT_EQ(said, std::string(39, '.') + std::string(vmodem::TEXT_PROGRAMMED));
    peer->wait(NANOS_PER_SECOND);
    EXPECT_EQ(modem->mode(), Mode::command);
    // At the same speed, with echo and result codes on, the version read from the image.
    EXPECT_EQ(peer->exchange("ATI3\r"), "ATI3\r\r\nV1.220-V34_DS\r\n\r\nOK\r\n");
    EXPECT_EQ(modem->version(), "V1.220-V34_DS");

    EXPECT_EQ(flash_differs_from_records(modem->flash(), records), "");
}

TEST_F(BootstrapFixture, HoleInTheImageFailsThePassAndTheLoaderWaitsForAnother) {
    start();
    auto lines = lines_of(vmodem::sample_firmware("V1.220-V34_DS", 12));
    auto with_hole = lines;
    with_hole.erase(with_hole.begin() + 5);
    std::string said = pass(with_hole);
    EXPECT_EQ(said, std::string(10, '.') + std::string(vmodem::TEXT_PROGRAMMING_FAILED));
    EXPECT_EQ(said.find("success"), std::string::npos);
    EXPECT_EQ(modem->mode(), Mode::bootstrap);
    int erases = modem->flash().erase_count();
    said = pass(lines);
    EXPECT_EQ(said, std::string(11, '.') + std::string(vmodem::TEXT_PROGRAMMED));
    EXPECT_EQ(modem->flash().erase_count(), erases + 1) << "every pass erases again";
}

TEST_F(BootstrapFixture, StartingOverMidPassErasesAgain) {
    start();
    auto lines = lines_of(vmodem::sample_firmware("V1.230-V34_DS", 20));
    for (int i = 0; i < 7; ++i) {
        send_record(*peer, lines[i], i == 0 ? 4 * NANOS_PER_SECOND : 100 * NANOS_PER_MILLI);
    }
    int erases = modem->flash().erase_count();
    // The sender was cut off and starts the file again from its first record.
    std::string said = pass(lines);
    EXPECT_EQ(said, std::string(19, '.') + std::string(vmodem::TEXT_PROGRAMMED));
    EXPECT_EQ(modem->flash().erase_count(), erases + 1);
}

TEST_F(BootstrapFixture, KeepsWaitingWhenTheLineIsQuiet) {
    start(19200);
    peer->wait(3600 * NANOS_PER_SECOND);
    EXPECT_EQ(modem->mode(), Mode::bootstrap);
    EXPECT_EQ(peer->text().find("\x11"), std::string::npos);
    std::string said = pass(lines_of(vmodem::sample_firmware("V1.220-V34_DS", 5)));
    EXPECT_EQ(said, "...." + std::string(vmodem::TEXT_PROGRAMMED));
}

TEST_F(BootstrapFixture, HearsNothingAtAnotherSpeed) {
    start(38400);
    auto lines = lines_of(vmodem::sample_firmware("V1.220-V34_DS", 5));
    peer->set_speed(19200);
    EXPECT_EQ(pass(lines), "");
    peer->set_speed(38400);
    EXPECT_EQ(pass(lines), "...." + std::string(vmodem::TEXT_PROGRAMMED));
}

TEST_F(BootstrapFixture, RecordOutsideTheFlashFailsThePass) {
    config.flash_size = 64 * 1024;
    start();
    auto records = vmodem::sample_firmware("V1.220-V34_DS", 6);
    records[3].address = 0x00100000;
    std::string said = pass(lines_of(records));
    EXPECT_EQ(said, "...." + std::string(vmodem::TEXT_PROGRAMMING_FAILED));
}

TEST_F(BootstrapFixture, ImageWithoutVersionTextLeavesAnEmptyVersion) {
    start();
    std::vector<vmodem::Record> records(2);
    records[0] = {3, 0, {1, 2, 3, 4}};
    records[1] = {7, 0, {}};
    EXPECT_EQ(pass(lines_of(records)), "." + std::string(vmodem::TEXT_PROGRAMMED));
    peer->wait(NANOS_PER_SECOND);
    EXPECT_EQ(peer->exchange("ATI3\r"), "ATI3\r\r\n\r\n\r\nOK\r\n");
}

}  // namespace
}  // namespace vmodem_test
