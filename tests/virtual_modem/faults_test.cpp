// The faults the modem can be asked to have, each against the behaviour it spoils.
#include <gtest/gtest.h>

#include "line_peer.h"
#include "virtual_modem/samples.h"

namespace vmodem_test {
namespace {

using vmodem::Mode;

const std::string OK(vmodem::TEXT_OK);
const std::string PROGRAMMED(vmodem::TEXT_PROGRAMMED);

std::vector<std::string> firmware(int records, const char* version = "V1.220-V34_DS") {
    return lines_of(vmodem::sample_firmware(version, records));
}

TEST(Faults, SilentModemAnswersNothing) {
    vmodem::ModemConfig config;
    config.faults.silent = true;
    vmodem::VirtualModem modem(config);
    LinePeer peer(modem);
    peer.exchange("AT&FQ0E1\r");
    peer.exchange("ATI3\r");
    peer.exchange("AT**\r");
    EXPECT_TRUE(peer.got().empty());
    EXPECT_EQ(modem.next_event_time(), vmodem::NEVER);
}

TEST(Faults, VersionOfNoFamilyIsAnsweredAsItStands) {
    vmodem::ModemConfig config;
    config.version = "V1.210-V34_XX";
    vmodem::VirtualModem modem(config);
    LinePeer peer(modem);
    EXPECT_EQ(peer.exchange("ATI3\r"), "ATI3\r\r\nV1.210-V34_XX\r\n" + OK);
}

TEST(Faults, BootstrapRecordsAnsweredOnlyOnTheNthSend) {
    struct Row {
        int boot_ack_after;
        const char* answers;  // to five sends of the same record
    } rows[] = {{1, "....."}, {3, "xx..."}, {5, "xxxx."}, {0, "xxxxx"}};
    for (const Row& row : rows) {
        vmodem::ModemConfig config;
        config.faults.boot_ack_after = row.boot_ack_after;
        vmodem::VirtualModem modem(config);
        LinePeer peer(modem, 38400);
        peer.exchange("AT**\r");
        std::string line = lines_of(vmodem::sample_bootstrap('S'))[0];
        std::string seen;
        for (int i = 0; i < 5; ++i) {
            std::string said = send_record(peer, line, 18 * 55 * NANOS_PER_MILLI);
            seen += said.empty() ? "x" : said;
        }
        EXPECT_EQ(seen, row.answers) << "bootack=" << row.boot_ack_after;
    }
}

TEST_F(BootstrapFixture, FirmwareRecordAnsweredOnTheSecondSendAfterASecondErase) {
    config.faults.ack_after = 2;
    start();
    auto lines = firmware(4);
    int erases = modem->flash().erase_count();
    EXPECT_EQ(send_record(*peer, lines[0], 5 * NANOS_PER_SECOND), "");
    EXPECT_EQ(send_record(*peer, lines[0], 5 * NANOS_PER_SECOND), ".");
    EXPECT_EQ(modem->flash().erase_count(), erases + 2) << "the first record erases each time";
    EXPECT_EQ(send_record(*peer, lines[1], 100 * NANOS_PER_MILLI), "");
    EXPECT_EQ(send_record(*peer, lines[1], 100 * NANOS_PER_MILLI), ".");
    EXPECT_EQ(send_record(*peer, lines[2], 100 * NANOS_PER_MILLI), "");
    EXPECT_EQ(send_record(*peer, lines[2], 100 * NANOS_PER_MILLI), ".");
    EXPECT_EQ(send_record(*peer, lines[3]), PROGRAMMED);
}

TEST_F(BootstrapFixture, FirmwareRecordsNeverAnswered) {
    config.faults.ack_after = 0;
    start();
    auto lines = firmware(6);
    EXPECT_EQ(pass(lines), PROGRAMMED) << "programmed all the same, only the periods are missing";
}

TEST_F(BootstrapFixture, DiesAtRecordNAndComesBackWhenTheFaultIsCleared) {
    config.faults.die_at = 5;
    start();
    auto lines = firmware(10);
    std::string said = pass(lines);
    EXPECT_EQ(said, "....");
    EXPECT_TRUE(modem->dead());
    EXPECT_EQ(peer->exchange("AT\r"), "");
    vmodem::Faults faults = modem->faults();
    faults.die_at = 0;
    modem->set_faults(faults);
    // Still the bootstrap loader, where it stopped: record 5 was lost with it.
    EXPECT_EQ(send_record(*peer, lines[5]), ".");
    EXPECT_EQ(pass(lines), std::string(9, '.') + PROGRAMMED);
}

TEST_F(BootstrapFixture, SuccessReportLostButTheModemRestarts) {
    config.faults.success_lost = true;
    start();
    EXPECT_EQ(pass(firmware(8, "V1.240-V34_DS")), ".......");
    peer->wait(NANOS_PER_SECOND);
    EXPECT_EQ(modem->mode(), Mode::command);
    EXPECT_EQ(peer->exchange("ATI3\r"), "ATI3\r\r\nV1.240-V34_DS\r\n" + OK);
}

TEST_F(BootstrapFixture, RefusedImageEveryPass) {
    config.faults.refuse_image = true;
    start();
    auto lines = firmware(5);
    for (int pass_number = 1; pass_number <= 5; ++pass_number) {
        EXPECT_EQ(pass(lines), "...." + std::string(vmodem::TEXT_PROGRAMMING_FAILED));
        EXPECT_EQ(modem->mode(), Mode::bootstrap);
    }
}

TEST_F(BootstrapFixture, EraseLongerThanTheUpdaterWaits) {
    config.erase_time = 6 * NANOS_PER_SECOND;
    start();
    auto lines = firmware(3);
    // The updater's erase wait of 72 ticks and its 18 ticks for the "." come to about 5 s.
    EXPECT_EQ(send_record(*peer, lines[0], 4950 * NANOS_PER_MILLI), "");
    peer->wait(NANOS_PER_SECOND);
    EXPECT_EQ(peer->text().substr(peer->text().size() - 1), ".");
}

TEST_F(BootstrapFixture, GarbageAfterEveryThirdRecord) {
    config.faults.garbage_every = 3;
    start();
    std::string noise(vmodem::TEXT_NOISE);
    EXPECT_EQ(pass(firmware(8)), ".." + ("." + noise) + ".." + ("." + noise) + "." + PROGRAMMED);
}

TEST(Faults, XoffHeldInCommandMode) {
    vmodem::ModemConfig config;
    config.faults.xoff_after = 1;
    vmodem::VirtualModem modem(config);
    LinePeer peer(modem, 9600);
    // "A" arrives, the XOFF (ahead of the echo) comes back while "T" is on its way; the CR then
    // waits for ever.
    EXPECT_FALSE(peer.send("AT\r", true, 2 * NANOS_PER_SECOND));
    EXPECT_EQ(peer.bytes_sent(), 2u);
    EXPECT_EQ(peer.xoff_count(), 1);
    peer.wait(60 * NANOS_PER_SECOND);
    EXPECT_EQ(peer.xon_count(), 0);
}

struct ResidentFaults : ::testing::Test {
    vmodem::ModemConfig config;
    std::unique_ptr<vmodem::VirtualModem> modem;
    std::unique_ptr<LinePeer> peer;

    void start() {
        config.version = "V1.000-V34_DP";
        modem = std::make_unique<vmodem::VirtualModem>(config);
        peer = std::make_unique<LinePeer>(*modem, 57600);
        peer->exchange("AT**2\r");
    }
};

TEST_F(ResidentFaults, XoffHeldStopsTheUploadForGood) {
    config.faults.xoff_after = 40;
    start();
    std::string stream =
        resident_stream(vmodem::records_text(vmodem::sample_firmware("V1.300-V34_DP", 30)));
    EXPECT_FALSE(peer->send(stream, true, 8 * NANOS_PER_SECOND));
    EXPECT_EQ(peer->xoff_count(), 1);
    EXPECT_EQ(peer->xon_count(), 0);
    EXPECT_LT(peer->bytes_sent(), 50u);
}

TEST_F(ResidentFaults, GarbageDuringThePassIsTheOnlyOutput) {
    config.faults.garbage_every = 4;
    start();
    auto records = vmodem::sample_firmware("V1.300-V34_DP", 10);  // 9 S3 records
    size_t from = peer->mark();
    peer->send(resident_stream(vmodem::records_text(records)));
    peer->wait(2 * NANOS_PER_SECOND);
    std::string noise(vmodem::TEXT_NOISE);
    EXPECT_EQ(peer->text(from), noise + noise);
    EXPECT_EQ(modem->mode(), Mode::command) << "the image was good";
}

TEST_F(ResidentFaults, RefusedImageSpeaksAfterEveryS7) {
    config.faults.refuse_image = true;
    start();
    std::string stream =
        resident_stream(vmodem::records_text(vmodem::sample_firmware("V1.300-V34_DP", 10)));
    for (int pass_number = 1; pass_number <= 5; ++pass_number) {
        size_t from = peer->mark();
        peer->send(stream);
        peer->wait(2 * NANOS_PER_SECOND);
        EXPECT_EQ(peer->text(from), vmodem::TEXT_RESIDENT_FAILED) << "pass " << pass_number;
    }
    EXPECT_EQ(modem->mode(), Mode::resident);
}

}  // namespace
}  // namespace vmodem_test
