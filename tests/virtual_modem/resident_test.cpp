// The resident loader: pacing against its buffer and programming speed, silence while all is
// well, the error line after a bad pass, the restart, and the fall-back to 9600 with its XONs.
#include <gtest/gtest.h>

#include "line_peer.h"
#include "virtual_modem/samples.h"

namespace vmodem_test {
namespace {

using vmodem::Mode;

struct ResidentFixture : ::testing::Test {
    vmodem::ModemConfig config;
    std::unique_ptr<vmodem::VirtualModem> modem;
    std::unique_ptr<LinePeer> peer;

    ResidentFixture() { config.version = "V1.000-V34_DP"; }

    void start(uint32_t speed, const char* command) {
        modem = std::make_unique<vmodem::VirtualModem>(config);
        peer = std::make_unique<LinePeer>(*modem, speed);
        ASSERT_EQ(peer->exchange(command), command + std::string(vmodem::TEXT_RESIDENT_DOWNLOAD));
        ASSERT_EQ(modem->mode(), Mode::resident);
    }
    // Streams the records with flow control and waits the 36 ticks the updater waits after them;
    // returns what the modem said from the start of the pass.
    std::string pass(const std::vector<vmodem::Record>& records, bool flow_control = true) {
        size_t from = peer->mark();
        std::string stream = resident_stream(vmodem::records_text(records));
        EXPECT_TRUE(peer->send(stream, flow_control));
        peer->wait(1978 * NANOS_PER_MILLI);
        return peer->text(from);
    }
};

TEST_F(ResidentFixture, XoffAtThreeQuartersAndXonWhenDrained) {
    config.resident_buffer = 100;
    config.program_speed = 1000;  // one byte a millisecond
    config.erase_time = 10 * NANOS_PER_SECOND;
    start(38400, "AT**1\r");
    auto lines = vmodem::sample_firmware("V1.300-V34_DP", 3);
    std::string first = "\r\n" + vmodem::format_record(lines[0]) + "\r\n";
    std::string second = vmodem::format_record(lines[1]);
    // The first record (82 bytes, 21 ms on the line) is taken within 82 ms and starts the erase;
    // its LF waits in the buffer, which is not emptied while the erase runs.
    peer->send(first);
    peer->wait(200 * NANOS_PER_MILLI);
    ASSERT_EQ(modem->input_level(), 1u);
    for (int level = 2; level <= 75; ++level) {
        peer->send(second.substr(static_cast<size_t>(level) - 2, 1), false);
        peer->wait(2 * peer->character_time());
        EXPECT_EQ(modem->input_level(), static_cast<size_t>(level));
        EXPECT_EQ(peer->xoff_count(), level < 75 ? 0 : 1) << "at " << level << " of 100";
    }
    Time xoff_at = peer->got().back().at;
    EXPECT_EQ(peer->got().back().byte, vmodem::XOFF);
    // The erase began when the first record's CR was taken; then 75 bytes at 1 ms each.
    peer->run_until(xoff_at + 11 * NANOS_PER_SECOND);
    ASSERT_EQ(peer->xon_count(), 1);
    EXPECT_EQ(modem->input_level(), 0u);
    const Got& xon = peer->got().back();
    EXPECT_EQ(xon.byte, vmodem::XON);
    EXPECT_EQ(xon.format.speed, 38400u);
    Time erase_end = xon.at - peer->character_time() - 75 * NANOS_PER_MILLI;
    EXPECT_GT(erase_end, xoff_at + 9 * NANOS_PER_SECOND);
    EXPECT_LT(erase_end, xoff_at + 10 * NANOS_PER_SECOND);
}

TEST_F(ResidentFixture, PacedUploadIsSilentAndRestartsWithTheNewFirmware) {
    start(57600, "AT**2\r");
    auto records = vmodem::sample_firmware("V1.300-V34_DP", 300);
    Time began = peer->now();
    EXPECT_EQ(pass(records), "");
    EXPECT_EQ(modem->overruns(), 0u);
    EXPECT_GT(peer->xoff_count(), 10) << "57600 bit/s outruns 2400 bytes a second";
    EXPECT_EQ(peer->xon_count(), peer->xoff_count());
    // The line could carry it in 4.3 s; the loader's programming speed sets the pace.
    uint64_t bytes = peer->bytes_sent();
    Time least = modem->config().erase_time + bytes * NANOS_PER_SECOND / 2400 - NANOS_PER_SECOND;
    EXPECT_GT(peer->now() - began, least);
    EXPECT_EQ(modem->mode(), Mode::command);
    EXPECT_EQ(peer->exchange("AT\r"), "AT\r\r\nOK\r\n");
    EXPECT_EQ(peer->exchange("ATI3\r"), "ATI3\r\r\nV1.300-V34_DP\r\n\r\nOK\r\n");
    EXPECT_EQ(flash_differs_from_records(modem->flash(), records), "");
    // The new firmware has no resident loader.
    EXPECT_EQ(peer->exchange("AT**2\r"), "AT**2\r" + std::string(vmodem::TEXT_ERROR));
}

TEST_F(ResidentFixture, BadRecordGivesAnErrorLineOnlyAfterS7) {
    start(19200, "AT**0\r");
    auto records = vmodem::sample_firmware("V1.300-V34_DP", 20);
    auto text = vmodem::records_text(records);
    size_t at = text.find("\r\n", text.find("\r\n") + 2) + 2 + 20;  // inside record 3
    text[at] = text[at] == '0' ? '1' : '0';
    size_t from = peer->mark();
    std::string stream = resident_stream(text);
    size_t s7 = stream.find("S7");
    peer->send(stream.substr(0, s7));
    peer->wait(NANOS_PER_SECOND);
    EXPECT_EQ(peer->text(from), "") << "silent during the pass";
    peer->send(stream.substr(s7));
    peer->wait(NANOS_PER_SECOND);
    EXPECT_EQ(peer->text(from), vmodem::TEXT_RESIDENT_FAILED);
    EXPECT_EQ(modem->mode(), Mode::resident);
    // The next pass is good: silence, and the restart.
    EXPECT_EQ(pass(records), "");
    EXPECT_EQ(modem->mode(), Mode::command);
}

TEST_F(ResidentFixture, WithoutFlowControlTheBufferOverrunsAndThePassFails) {
    start(57600, "AT**2\r");
    auto records = vmodem::sample_firmware("V1.300-V34_DP", 60);
    std::string stream = resident_stream(vmodem::records_text(records));
    size_t s7 = stream.find("\r\nS7");
    size_t from = peer->mark();
    peer->send(stream.substr(0, s7), false);
    peer->wait(5 * NANOS_PER_SECOND);
    EXPECT_GT(modem->overruns(), 0u);
    EXPECT_EQ(peer->text(from), "");
    peer->send(stream.substr(s7), false);
    peer->wait(NANOS_PER_SECOND);
    EXPECT_EQ(peer->text(from), vmodem::TEXT_RESIDENT_FAILED);
    EXPECT_EQ(modem->mode(), Mode::resident);
}

TEST_F(ResidentFixture, FallsBackTo9600AndSendsXonEvery100ms) {
    config.fallback_time = 6 * NANOS_PER_SECOND;
    config.xon_interval = 100 * NANOS_PER_MILLI;
    start(57600, "AT**2\r");
    auto records = vmodem::sample_firmware("V1.300-V34_DP", 40);
    std::string stream = resident_stream(vmodem::records_text(records));
    // Cut off after ten records, once the erase is over.
    size_t cut = 0;
    for (int i = 0; i < 10; ++i)
        cut = stream.find("\r\n\r\n", cut + 1);
    peer->send(stream.substr(0, 90));
    peer->wait(4 * NANOS_PER_SECOND);
    peer->send(stream.substr(90, cut - 90));
    Time last_sent = peer->now();
    size_t from = peer->mark();
    peer->wait(5 * NANOS_PER_SECOND);
    EXPECT_EQ(peer->got().size(), from) << "nothing before the fall-back";
    peer->wait(5 * NANOS_PER_SECOND);
    std::vector<Time> xons;
    for (size_t i = from; i < peer->got().size(); ++i) {
        const Got& got = peer->got()[i];
        EXPECT_EQ(got.byte, vmodem::XON);
        EXPECT_EQ(got.format.speed, 9600u);
        xons.push_back(got.at);
    }
    ASSERT_GE(xons.size(), 35u);
    Time xon_character = 10 * NANOS_PER_SECOND / 9600 + 1;
    // Six seconds after the last byte was taken (the buffer drains within 0.4 s of the last send).
    EXPECT_GE(xons[0], last_sent + config.fallback_time + xon_character);
    EXPECT_LE(xons[0], last_sent + config.fallback_time + 400 * NANOS_PER_MILLI);
    for (size_t i = 1; i < xons.size(); ++i)
        EXPECT_EQ(xons[i] - xons[i - 1], 100 * NANOS_PER_MILLI);
    EXPECT_EQ(modem->line_format().speed, 9600u);

    // Records at the old speed are not heard: the XONs go on.
    size_t before = peer->got().size();
    pass(records);
    EXPECT_GT(peer->got().size(), before + 15);

    // At 9600 the first byte stops them, and a whole pass from the start programs the flash.
    peer->set_speed(9600);
    peer->wait(50 * NANOS_PER_MILLI);
    EXPECT_EQ(pass(records), "");
    EXPECT_EQ(modem->mode(), Mode::command);
    EXPECT_EQ(flash_differs_from_records(modem->flash(), records), "");
    EXPECT_EQ(peer->exchange("AT\r"), "AT\r\r\nOK\r\n");
}

TEST_F(ResidentFixture, XonSignallingStopsWhileRecordsComeAndResumesAfter) {
    config.fallback_time = 2 * NANOS_PER_SECOND;
    start(38400, "AT**1\r");
    peer->set_speed(9600);
    peer->wait(3 * NANOS_PER_SECOND);
    EXPECT_GT(peer->xon_count(), 5);
    peer->send("\r\n");
    int xons = peer->xon_count();
    peer->wait(1500 * NANOS_PER_MILLI);
    EXPECT_EQ(peer->xon_count(), xons);
    peer->wait(NANOS_PER_SECOND);
    EXPECT_GT(peer->xon_count(), xons + 3);
}

}  // namespace
}  // namespace vmodem_test
