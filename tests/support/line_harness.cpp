#include "support/line_harness.h"

#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/platform.h"
#include "support/startup_harness.h"

namespace line_harness {

ScriptedPeer::ScriptedPeer(int com) : endpoint_(pc::byte_endpoint_attach(com)) {
    endpoint_->on_byte([this](uint8_t byte) { transmitted(byte); });
}

void ScriptedPeer::answer(std::string command, std::string reply) {
    answers_.push_back({std::move(command), std::move(reply)});
}

void ScriptedPeer::transmitted(uint8_t byte) {
    if (on_transmit) on_transmit(byte);
    since_answer_.push_back(static_cast<char>(byte));
    // The first added answer that fits wins and clears the text, so an answer to "AT" fires before
    // one to "ATZ" can match.
    for (const Answer& a : answers_) {
        if (since_answer_.ends_with(a.command)) {
            since_answer_.clear();
            endpoint_->send(a.reply);
            break;
        }
    }
}

void machine_start(pc::MachineOptions options) {
    options.virtual_time = true;
    pc::machine_reset(options);
    program_modules_reset();
}

bool idle_until(const std::function<bool()>& done, pc::Time limit) {
    pc::Time end = pc::now() + limit;
    while (!done() && pc::now() < end)
        cpu_idle();
    return done();
}

void idle_for(pc::Time duration) {
    pc::Time end = pc::now() + duration;
    while (pc::now() < end)
        cpu_idle();
}

void tick_edge() {
    const uint32_t count = tick_count_get();
    while (tick_count_get() == count)
        cpu_idle();
}

std::string read_pending() {
    std::string bytes;
    while (line_pending() != 0)
        bytes.push_back(static_cast<char>(line_read_byte()));
    return bytes;
}

std::string data_pattern(size_t n, size_t start) {
    std::string bytes;
    // The 95 characters from space to ~ repeat: index 94 gives ~, index 95 a space again.
    for (size_t i = start; i < start + n; ++i)
        bytes.push_back(static_cast<char>(' ' + i % 95));
    return bytes;
}

}  // namespace line_harness
