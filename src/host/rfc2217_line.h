// A COM port's line on a serial server over the network (RFC 2217, "Telnet Com Port Control"):
// --comN=rfc2217://HOST:PORT[,window=N]. The server's serial port carries what the UART sends at
// the speed and framing the program sets; XON/XOFF stays the program's own.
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
// No more than the window of characters reaches the modem after its XOFF, however far away the
// server is: each character sent is closed by a speed query that the server answers in order,
// after it has passed the character on, and the UART takes the next character only while fewer
// than window - 1 are unanswered, since the program may have taken one more past its XOFF test
// while it waits for the transmitter (as on a PC: the one on the wire and that one). A lost
// connection (end of file, reset, no answer within ANSWER_PATIENCE) leaves the line silent, told
// once as "HOST:PORT: connection lost".
#pragma once

#include <memory>
#include <string>

#include "host/host_options.h"
#include "pc/serial_backend.h"

namespace host {

// Characters that may reach the modem after its XOFF unless ,window=N says otherwise.
constexpr int RFC2217_WINDOW = 2;
constexpr int RFC2217_WINDOW_LEAST = 2;
constexpr int RFC2217_WINDOW_MOST = 64;

struct Rfc2217Address {
    std::string host;
    std::string port;
    int window = RFC2217_WINDOW;
    std::string name;  // HOST:PORT as typed, for the user
};

// Reads rfc2217://HOST:PORT[,window=N] (HOST a name, an IPv4 address or [IPv6]); false with the
// reason in error.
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
// failure): the handshake, then the purge and the flow control. name is how the user knows it.
std::shared_ptr<Rfc2217Line> rfc2217_open(int fd, const std::string& name, int window,
                                          std::string& error);

// "rfc2217" as a backend of the host options (host_options.h).
ComBackend rfc2217_backend();

}  // namespace host
