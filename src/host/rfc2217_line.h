// A COM port's line on a serial server over the network (RFC 2217, "Telnet Com Port Control"):
// --comN=rfc2217://HOST:PORT[,flow=server|program][,window=N]. The server's serial port carries
// what the UART sends at the speed and framing the program sets.
//
//   rfc2217_address_parse   the option's value, checked
//   rfc2217_connect         TCP (TCP_NODELAY) with a time-out, then rfc2217_open on it
//   rfc2217_open            the Telnet handshake on a connected socket, the line prepared
//   rfc2217_backend         "rfc2217" as a backend of the host options
//
// The line, once open: the Telnet options COM-PORT-OPTION, BINARY and SUPPRESS-GO-AHEAD, all
// others refused; the server's buffers purged and its own flow control off; each change of speed
// or framing sent, output held until the server has answered it (an answer that differs, or none
// within FORMAT_PATIENCE, and nothing passes at that format, told once); DTR and RTS from MCR.
// Each character sent is closed by a speed query that the server answers in order, after it has
// passed the character on, and the UART takes the next character only while the characters
// unanswered are fewer than the window:
// - flow=program: XON/XOFF stays the program's own, and no more than the window (2 unless
//   window=N) reaches the modem after its XOFF, however far away the server is: the UART takes a
//   character only while fewer than window - 1 are unanswered, since the program may have taken
//   one more past its XOFF test while it waits for the transmitter (as on a PC).
// - flow=server: with the program's first character the server is asked to do XON/XOFF on its
//   own port (SET-CONTROL 2), next to the modem, which then stops the server's UART; until then
//   the modem's XON and XOFF reach the program (the reload's probe of a resident loader counts
//   them), from then on the server consumes them and the program is held by the window alone,
//   sized from the round trip measured by the answers and the speed, so that the line runs at
//   its rate: at most one record (RFC2217_FLOW_WINDOW_MOST), and never more than window=N. A
//   server that refuses is told once, and the line keeps flow=program.
// A lost connection (end of file, reset, no answer within ANSWER_PATIENCE) leaves the line
// silent, told once as "HOST:PORT: connection lost"; a server that floods the negotiation
// (more than TELNET_OUTPUT_LIMIT of our answers that it does not read) is refused or, in the
// run, lost, told as "HOST:PORT: the server floods the negotiation".
#pragma once

#include <memory>
#include <string>

#include "host/host_options.h"
#include "pc/serial_backend.h"

namespace host {

// Characters that may reach the modem after its XOFF with flow=program unless ,window=N says
// otherwise.
constexpr int RFC2217_WINDOW = 2;
constexpr int RFC2217_WINDOW_LEAST = 2;
constexpr int RFC2217_WINDOW_MOST = 80;
// With flow=server: no more than one record of the firmware files unanswered (an S3 record of 32
// bytes with its CR LF is 80 characters). The modem answers each record before the next, so more
// would not make a record upload faster, only let the program run further ahead of the wire.
constexpr int RFC2217_FLOW_WINDOW_MOST = 80;
// The queue of what we send that the server has not read: our answers to its negotiation, the
// commands and the data. Far more than a line ever needs (a window's characters and a few
// commands); a server that makes it grow past this floods us.
constexpr size_t TELNET_OUTPUT_LIMIT = 64 * 1024;

enum class Rfc2217Flow { program, server };
// The measurements in docs/performance.md chose it.
constexpr Rfc2217Flow RFC2217_FLOW = Rfc2217Flow::server;

struct Rfc2217Address {
    std::string host;
    std::string port;
    int window = 0;  // 0: not given
    Rfc2217Flow flow = RFC2217_FLOW;
    std::string name;  // HOST:PORT as typed, for the user
};

// Reads rfc2217://HOST:PORT[,flow=server|program][,window=N] (HOST a name, an IPv4 address or
// [IPv6]); false with the reason in error.
bool rfc2217_address_parse(const std::string& value, Rfc2217Address& address, std::string& error);

class Rfc2217Line : public pc::SerialBackend {
  public:
    // Puts the line behind COM com of the present machine and starts watching it.
    virtual void attach(int com) = 0;
    // The connection was lost: the line is silent from then on.
    virtual bool silent() const = 0;
    virtual const std::string& name() const = 0;
};

// Connects and opens; nullptr with the reason in error ("HOST:PORT: ...") when it cannot: no
// connection within the time-out, or "HOST:PORT: no RFC 2217 serial server".
std::shared_ptr<Rfc2217Line> rfc2217_connect(const Rfc2217Address& address, std::string& error);

// Opens the line on fd, a connected stream socket that the line owns from now on (closed on
// failure): the handshake, then the purge and the flow control; address gives the name the user
// knows it by, the window and the flow mode. Refused within HANDSHAKE_PATIENCE_MS, however fast
// the server talks: "HOST:PORT: the server closed the connection", "... no RFC 2217 serial
// server" or "... the server floods the negotiation".
std::shared_ptr<Rfc2217Line> rfc2217_open(int fd, const Rfc2217Address& address,
                                          std::string& error);

// "rfc2217" as a backend of the host options (host_options.h).
ComBackend rfc2217_backend();

}  // namespace host
