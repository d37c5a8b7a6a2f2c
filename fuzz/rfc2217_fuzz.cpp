// The RFC 2217 client as a serial server's bytes drive it: after a greeting that settles the
// handshake, arbitrary bytes (negotiation, subnegotiations of any length, IAC anywhere, answers
// to every command and to none) arrive in pieces on the socket while the program writes
// characters and changes the line's speed, and the machine's event loop reads them, in virtual
// time. Whatever comes: what the client sends is a Telnet stream that carries only the
// program's characters, and each thing the user is told is told once.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "host/host_notes.h"
#include "host/rfc2217_line.h"
#include "host/telnet_stream.h"
#include "machine/platform.h"
#include "pc/machine.h"

namespace {

constexpr uint16_t COM1 = 0x3F8;
constexpr uint16_t LCR = 3, MCR = 4, LSR = 5;
constexpr uint8_t DR = 0x01, THRE = 0x20;
constexpr uint8_t SENT = 'x';  // the program's one character

// The options agreed, and the answer to the purge that the handshake waits for.
const uint8_t GREETING[] = {host::TELNET_IAC,
                            host::TELNET_DO,
                            host::TELNET_COM_PORT,
                            host::TELNET_IAC,
                            host::TELNET_WILL,
                            host::TELNET_BINARY,
                            host::TELNET_IAC,
                            host::TELNET_DO,
                            host::TELNET_BINARY,
                            host::TELNET_IAC,
                            host::TELNET_WILL,
                            host::TELNET_SGA,
                            host::TELNET_IAC,
                            host::TELNET_DO,
                            host::TELNET_SGA,
                            host::TELNET_IAC,
                            host::TELNET_SB,
                            host::TELNET_COM_PORT,
                            112,
                            3,
                            host::TELNET_IAC,
                            host::TELNET_SE};

void program(uint16_t divisor) {
    port_out(COM1 + LCR, 0x80);
    port_out(COM1 + 1, static_cast<uint8_t>(divisor >> 8));
    port_out(COM1 + 0, static_cast<uint8_t>(divisor));
    port_out(COM1 + LCR, 0x03);
    port_out(COM1 + MCR, 0x0B);
}

// What the client sent, read as the server's Telnet stream.
struct Sent : host::TelnetHandler {
    size_t data_bytes = 0;
    bool only_ours = true;
    void data(uint8_t byte) override {
        ++data_bytes;
        only_ours = only_ours && byte == SENT;
    }
    void option(uint8_t, uint8_t) override {}
    void subnegotiation(uint8_t, const uint8_t*, size_t, bool) override {}
};

void drain(int fd, host::TelnetReader& reader, Sent& sent) {
    uint8_t buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        reader.feed(buffer, static_cast<size_t>(got), sent);
}

}  // namespace

// The first byte: bit 7 flow=server, bit 6 a window given (2 + bits 0 to 2). Then pieces, each a
// header and up to 31 bytes from the server: bits 0 to 4 of the header its length, bit 5 a pause
// of 50 ms after it (else 1 ms), bit 6 a character the program writes before it, bit 7 a change
// of speed before it (38400 bit/s when bit 0 is set, else 9600).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int pair[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) == 0);
    FUZZ_CHECK(write(pair[1], GREETING, sizeof GREETING) == ssize_t(sizeof GREETING));
    host::host_notes_take();
    pc::machine_reset(pc::MachineOptions{});
    const host::Rfc2217Address address{
        "fuzz", "1", (data[0] & 0x40) ? 2 + (data[0] & 7) : 0,
        (data[0] & 0x80) ? host::Rfc2217Flow::server : host::Rfc2217Flow::program, "fuzz:1"};
    std::string error;
    std::shared_ptr<host::Rfc2217Line> line = host::rfc2217_open(pair[0], address, error);
    FUZZ_CHECK(line != nullptr);
    line->attach(1);
    program(12);

    host::TelnetReader reader;
    Sent sent;
    size_t written = 0;
    for (size_t at = 1; at < size;) {
        const uint8_t header = data[at++];
        const size_t length = std::min<size_t>(header & 0x1F, size - at);
        if (header & 0x80) program((header & 1) ? 3 : 12);
        if ((header & 0x40) && (port_in(COM1 + LSR) & THRE)) {
            port_out(COM1, SENT);
            ++written;
        }
        if (length > 0 && write(pair[1], data + at, length) < 0) break;
        at += length;
        pc::machine_run_for((header & 0x20 ? 50 : 1) * pc::NANOS_PER_MILLI);
        while (port_in(COM1 + LSR) & DR)
            port_in(COM1);
        drain(pair[1], reader, sent);
    }
    // Long enough for every patience to run out: the format's, the flow control's, the answers'.
    pc::machine_run_for(6 * pc::NANOS_PER_SECOND);
    drain(pair[1], reader, sent);
    FUZZ_CHECK(sent.only_ours);
    FUZZ_CHECK(sent.data_bytes <= written);
    const std::vector<std::string> notes = host::host_notes_take();
    FUZZ_CHECK(std::set<std::string>(notes.begin(), notes.end()).size() == notes.size());
    pc::machine_reset(pc::MachineOptions{});
    line.reset();
    close(pair[1]);
    return 0;
}
