/*
 * Ties the machine, the virtual modem and the screen together for tests of the modem dialogue.
 * Bytes from the program pass through TappedModem, which logs them before the virtual modem hears
 * them, while StatusRowLog samples the screen through an event that sets itself again.
 */
#include "support/discovery_harness.h"

#include "line/tick_timers.h"
#include "support/line_harness.h"
#include "support/screen_harness.h"
#include "support/toolkit_harness.h"

namespace test_support {

void dialogue_machine_start(const pc::MachineOptions& options) {
    toolkit_start(options);
}

void dialogue_run(const std::function<void()>& body) {
    pc::run_process([&] {
        tick_service_start();
        body();
    });
}

double ticks_between(pc::Time from, pc::Time to) {
    return static_cast<double>(to - from) / static_cast<double>(line_harness::TICK);
}

int whole_ticks_between(pc::Time from, pc::Time to) {
    // Counts tick edges, not elapsed length: two moments a microsecond apart give 1 when an edge
    // lies between them.
    return static_cast<int>(pc::pit_ticks_by(to) - pc::pit_ticks_by(from));
}

void CommandLog::take(uint8_t byte, const pc::LineFormat& format) {
    if (byte != '\r') {
        line_.push_back(static_cast<char>(byte));
        return;
    }
    // The speed is the one in force at the CR, and a line with no CR yet stays out of commands_.
    commands_.push_back({line_, format.speed});
    line_.clear();
}

TappedModem::TappedModem(const vmodem::ModemConfig& config)
    : port_(std::make_shared<vmodem::VirtualModemPort>(
          std::make_shared<vmodem::VirtualModem>(config))) {}

void TappedModem::connect(pc::SerialPortSink* sink) {
    sink_ = sink;
    port_->connect(sink);
}

void TappedModem::transmit(uint8_t byte, const pc::LineFormat& format) {
    log_.take(byte, format);
    port_->transmit(byte, format);
}

std::shared_ptr<TappedModem> virtual_modem_attach(int com, const vmodem::ModemConfig& config) {
    auto modem = std::make_shared<TappedModem>(config);
    modem->connect(pc::com_attach(com, modem));
    return modem;
}

namespace {
constexpr pc::Time SAMPLE_INTERVAL = pc::NANOS_PER_MILLI;
}

void StatusRowLog::start() {
    entries_.clear();
    sample();
}

void StatusRowLog::sample() {
    const std::string row = screen_row(24);
    std::string text;
    for (const char c : row) {
        // Bytes from 0x80 up fail one of the two tests whether char is signed or not.
        if (c >= 0x20 && c < 0x7F) text.push_back(c);
    }
    const size_t begin = text.find_first_not_of(' ');
    const size_t end = text.find_last_not_of(' ');
    text = begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
    if (entries_.empty() || entries_.back().text != text) entries_.push_back({text, pc::now()});
    // The event holds a bare this, so the log must outlive the machine's run.
    pc::event_at(pc::now() + SAMPLE_INTERVAL, [this] { sample(); });
}

}  // namespace test_support
