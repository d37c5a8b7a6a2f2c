// The virtual modem behind COM1 of the emulated PC, driven by the updater's own line driver and
// AT exchange in virtual time: what the program relies on, through the UART and its ring.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host_options.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "line_peer.h"
#include "modem/at_exchange.h"
#include "pc/machine.h"
#include "virtual_modem/record.h"
#include "virtual_modem/samples.h"
#include "virtual_modem/vmodem_port.h"

namespace vmodem_test {
namespace {

struct PortFixture : ::testing::Test {
    std::shared_ptr<vmodem::VirtualModemPort> port;

    void open(const std::string& options, uint32_t speed = 9600) {
        pc::machine_reset(pc::MachineOptions{});
        serial_line_reset();
        tick_timers_reset();
        at_exchange_reset();
        std::string error;
        port = vmodem::attach_virtual_modem(1, options, error);
        ASSERT_TRUE(port) << error;
        tick_service_start();
        line_address = 0x3F8;
        line_irq = 4;
        line_speed = speed;
        ASSERT_EQ(line_open(), 1);
    }
    void TearDown() override {
        line_close();
        tick_service_stop();
    }
    // The updater's resident download entry at speed.
    void enter_resident(const std::string& options, uint32_t speed, const char* command) {
        open(options, speed);
        ASSERT_EQ(at_send_command(command), 1);
        ASSERT_EQ(at_wait_for_text(54, "Download initiated .."), 1);
        at_collect_reply(4);
    }
    void speed(uint32_t bps) {
        line_speed = bps;
        uart_set_divisor(static_cast<uint16_t>(UART_DIVISOR_BASE / bps));
        line_flush(1);
    }
};

TEST_F(PortFixture, FindsAndIdentifiesTheModem) {
    open("virtual:version=V1.000-V34_DP");
    ASSERT_EQ(modem_factory_init(), 1);
    at_send_command("ATI3\r");
    at_collect_reply(36);
    ASSERT_EQ(at_reply_final(), 1);
    EXPECT_STREQ(reply_buffer, "ATI3\r\r\nV1.000-V34_DP\r\n");
    at_send_command("ATI4\r");
    at_collect_reply(36);
    ASSERT_EQ(at_reply_final(), 1);
    EXPECT_STREQ(reply_buffer, "ATI4\r\r\nTarvenix Technologies V.34 Data/Fax Modem\r\n");
}

TEST_F(PortFixture, AnswersUpToItsMaximumSpeedOnly) {
    open("virtual:maxspeed=38400");
    speed(57600);
    uint32_t before = tick_count_get();
    EXPECT_EQ(at_probe(90), 0);
    EXPECT_GE(tick_count_get() - before, 90u);
    speed(38400);
    EXPECT_EQ(at_probe(90), 1);
    EXPECT_STREQ(reply_buffer, "AT\r");
}

TEST_F(PortFixture, BootstrapPathProgramsTheFlash) {
    open("virtual:erase=3000", 38400);
    ASSERT_EQ(at_send_command("AT**\r"), 1);
    ASSERT_EQ(at_wait_for_text(54, "Download initiated ..\r\n\r\n"), 1);
    for (const auto& record : vmodem::sample_bootstrap('S')) {
        std::string line = vmodem::format_record(record) + "\r\n\r";
        at_send_command(line.c_str());
        if (record.type == 3) {
            EXPECT_EQ(at_wait_for_text(18, "."), 1);
        }
    }
    auto firmware = vmodem::sample_firmware("V1.250-V34_DS", 50);
    for (size_t i = 0; i < firmware.size(); ++i) {
        std::string line = vmodem::format_record(firmware[i]) + "\r\n\r";
        at_send_command(line.c_str());
        if (i == 0) delay_ticks(72);  // the updater's erase wait
        if (firmware[i].type == 3) {
            ASSERT_EQ(at_wait_for_text(18, "."), 1) << "record " << i;
        }
    }
    ASSERT_EQ(at_wait_for_text(90, "Device successfully programmed\r\n"), 1);
    at_collect_reply(36);
    at_send_command("ATI3\r");
    at_collect_reply(36);
    ASSERT_EQ(at_reply_final(), 1);
    EXPECT_STREQ(reply_buffer, "ATI3\r\r\nV1.250-V34_DS\r\n");

    EXPECT_EQ(flash_differs_from_records(port->modem().flash(), firmware), "");
}

TEST_F(PortFixture, ResidentLoaderPacesTheDriverWithXoffAndXon) {
    enter_resident("virtual:version=V1.000-V34_DP", 57600, "AT**2\r");
    line_flush(1);
    auto firmware = vmodem::sample_firmware("V1.300-V34_DP", 120);
    for (size_t i = 0; i < firmware.size(); ++i) {
        std::string line = vmodem::format_record(firmware[i]) + "\r\n";
        ASSERT_EQ(at_send_text("\r\n"), 1);
        ASSERT_EQ(at_send_text(line.c_str()), 1) << "record " << i;
        if (i == 0) delay_ticks(72);
    }
    EXPECT_GT(line_xoff_count(0), 5);
    EXPECT_EQ(line_xon_count(0), line_xoff_count(0));
    EXPECT_EQ(port->modem().overruns(), 0u);
    delay_ticks(36);
    EXPECT_EQ(line_pending(), 0) << "silent after a good pass";
    EXPECT_EQ(at_probe(90), 1);

    EXPECT_EQ(flash_differs_from_records(port->modem().flash(), firmware), "");
}

TEST_F(PortFixture, ResidentLoaderFoundBySignallingAt9600) {
    enter_resident("virtual:version=V1.000-V34_DP,fallback=6000", 38400, "AT**1\r");
    // The program went away; a reload opens the line at 9600 later and counts for 18 ticks.
    delay_ticks(180);
    speed(9600);
    delay_ticks(18);
    EXPECT_GT(line_xon_count(0), 4);
    EXPECT_EQ(line_xoff_count(0), 0);
}

TEST(HostBackend, VirtualIsAComOption) {
    const host::ComBackends backends = {vmodem::host_backend()};
    pc::MachineOptions options;
    std::string error;
    EXPECT_FALSE(host::host_com_option(2, "virtual:maxspeed=fast", backends, options, error));
    EXPECT_NE(error.find("maxspeed=fast"), std::string::npos);
    ASSERT_TRUE(
        host::host_com_option(2, "virtual:version=V1.000-V34_DP,irq=5", backends, options, error))
        << error;
    EXPECT_EQ(options.com_irq[1], 5);
    pc::machine_reset(options);
    host::host_com_attach();
    host::host_com_clear();
    serial_line_reset();
    tick_timers_reset();
    tick_service_start();
    line_address = 0x2F8;
    line_irq = 5;
    ASSERT_EQ(line_open(), 1);
    at_send_command("ATI3\r");
    at_collect_reply(36);
    EXPECT_EQ(at_reply_final(), 1);
    EXPECT_STREQ(reply_buffer, "ATI3\r\r\nV1.000-V34_DP\r\n");
    line_close();
    tick_service_stop();
}

}  // namespace
}  // namespace vmodem_test
