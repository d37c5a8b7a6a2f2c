// The modem's end of a serial line when it runs as a process of its own: a pseudo-terminal pair.
// The program opens the far end (far_path(), e.g. /dev/pts/3) as it would /dev/ttyS0 and programs
// its speed and framing there; the modem reads those settings back through its own end, which a
// real modem would learn from the wire.
//
// The pair outlives the programs that use it, as a modem outlives the PC's programs: the modem
// keeps a hold on the far end itself, so the line never hangs up when a program exits or is
// killed, and it watches the far end's opens and closes to know whether anyone is listening.
// While nobody is, what the modem sends is lost, as on a cable with nothing at its other end.
// When the last program lets go, the modem clears the exclusive-use flag that a killed program
// could not clear (the pair keeps it otherwise, and the next program would be refused) and drops
// what that program left unread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pc/serial_backend.h"

namespace vmodem {

class PtyLine {
  public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Creates the pair, its far end in raw mode at 9600 bit/s 8N1. False with the reason in
    // error; nothing is left open then.
    bool open(std::string& error);
    const std::string& far_path() const { return far_path_; }

    // Descriptors for the event loop: the modem's end (poll master_events()) and the watch on
    // the far end (poll POLLIN; call watch_ready when it is readable).
    int master() const { return master_; }
    short master_events() const;
    int watch() const { return watch_; }

    // The speed and framing programmed on the far end now.
    pc::LineFormat format() const;
    // Some program has the far end open.
    bool peer_present() const { return openers_ > 0; }
    // Takes the watch's news of opens and closes.
    void watch_ready();

    // What the program has sent since the last call (empty when nothing).
    std::vector<uint8_t> receive();
    // Sends a byte that completed on the modem's wire at format: it reaches the program only when
    // one is listening at that speed and framing (a character at another speed is no character).
    void send(uint8_t byte, const pc::LineFormat& format);
    // Writes what the far end's input could not take before (call when the master is writable).
    void send_waiting();
    // Writes bytes over and over, unpaced, until the far end's input is full (nothing when no
    // program is listening).
    void flood(std::string_view bytes);

  private:
    void peer_gone();
    void close_all();

    int master_ = -1;
    int hold_ = -1;  // the modem's own open of the far end
    int watch_ = -1;
    std::string far_path_;
    int openers_ = 0;
    std::deque<uint8_t> waiting_;
};

}  // namespace vmodem
