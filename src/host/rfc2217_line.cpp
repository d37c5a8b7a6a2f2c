// The RFC 2217 client behind a COM port. One flow of control: the handshake blocks in poll()
// while the host options are read (before the screen), and from then on the line is a watched
// descriptor of the machine's event loop.
#include "host/rfc2217_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>

#include "host/descriptor_line.h"
#include "host/host_notes.h"
#include "host/host_options.h"
#include "host/telnet_stream.h"
#include "pc/bus.h"
#include "pc/machine.h"

namespace host {
namespace {

// How long the connection and the handshake may take, each, in milliseconds.
constexpr int CONNECT_PATIENCE_MS = 3000;
constexpr int HANDSHAKE_PATIENCE_MS = 3000;
// A speed or framing the server has not answered in this time is taken as refused.
constexpr pc::Time FORMAT_PATIENCE = 2 * pc::NANOS_PER_SECOND;
// Characters in flight that the server has not answered in this time: the connection is lost.
constexpr pc::Time ANSWER_PATIENCE = 5 * pc::NANOS_PER_SECOND;

// The commands of COM-PORT-OPTION from the client; the server answers each with it plus 100.
constexpr uint8_t SET_BAUDRATE = 1;
constexpr uint8_t SET_DATASIZE = 2;
constexpr uint8_t SET_PARITY = 3;
constexpr uint8_t SET_STOPSIZE = 4;
constexpr uint8_t SET_CONTROL = 5;
constexpr uint8_t FLOWCONTROL_SUSPEND = 8;
constexpr uint8_t FLOWCONTROL_RESUME = 9;
constexpr uint8_t SET_LINESTATE_MASK = 10;
constexpr uint8_t SET_MODEMSTATE_MASK = 11;
constexpr uint8_t PURGE_DATA = 12;
constexpr uint8_t SERVER_ANSWER = 100;
// SET-CONTROL's values.
constexpr uint8_t CONTROL_NO_FLOW_OUT = 1;
constexpr uint8_t CONTROL_XON_XOFF = 2;
constexpr uint8_t CONTROL_DTR_ON = 8, CONTROL_DTR_OFF = 9;
constexpr uint8_t CONTROL_RTS_ON = 11, CONTROL_RTS_OFF = 12;
constexpr uint8_t CONTROL_NO_FLOW_IN = 14;
constexpr uint8_t PURGE_BOTH = 3;
// The answers to SET-CONTROL that tell the server's outbound flow control now (the others tell
// DTR, RTS or the inbound flow control).
bool outbound_flow_answer(uint8_t value) {
    return value == 1 || value == 2 || value == 3 || (value >= 17 && value <= 19);
}
constexpr uint8_t XON = 0x11, XOFF = 0x13;

uint8_t parity_code(char parity) {
    switch (parity) {
        case 'O':
            return 2;
        case 'E':
            return 3;
        case 'M':
            return 4;
        case 'S':
            return 5;
        default:
            return 1;
    }
}

// Where each side stands on one option (RFC 854's negotiation, without loops: a request is
// answered only when it changes something).
struct OptionSide {
    bool requested = false;  // we asked and have no answer yet
    bool enabled = false;
    bool refused = false;
    bool decided() const { return enabled || refused; }
};

bool ours(uint8_t option) {
    return option == TELNET_BINARY || option == TELNET_SGA || option == TELNET_COM_PORT;
}

bool theirs(uint8_t option) {
    return option == TELNET_BINARY || option == TELNET_SGA;
}

int millis_left(const timespec& start, int patience) {
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    const long spent = (at.tv_sec - start.tv_sec) * 1000 + (at.tv_nsec - start.tv_nsec) / 1000000;
    return spent >= patience ? 0 : static_cast<int>(patience - spent);
}

class Line final : public Rfc2217Line,
                   public TelnetHandler,
                   public DescriptorLine::Owner,
                   public std::enable_shared_from_this<Line> {
  public:
    Line(int fd, const Rfc2217Address& address)
        : line_(fd, address.name, *this),
          window_given_(address.window),
          flow_(address.flow),
          window_(address.window > 0 ? address.window : RFC2217_WINDOW) {}
    ~Line() override { line_.close(); }

    bool handshake(std::string& error);
    // Reads and writes until done or the handshake's patience has run out (before the screen).
    void converse(const std::function<bool()>& done);

    void attach(int com) override;
    bool silent() const override { return !line_.open(); }
    const std::string& name() const override { return line_.name(); }

    void transmit(uint8_t byte, const pc::LineFormat& format) override;
    void format_changed(const pc::LineFormat& format) override;
    void modem_control(bool dtr, bool rts) override;
    pc::ModemLines modem_lines() override;

    void data(uint8_t byte) override;
    void option(uint8_t verb, uint8_t option) override;
    void subnegotiation(uint8_t option, const uint8_t* body, size_t size, bool whole) override;

    void bytes_read(const uint8_t* bytes, size_t size) override {
        heard_ = true;
        reader_.feed(bytes, size, *this);
    }
    void writable() override { flush(); }
    void lost() override;

  private:
    void command(uint8_t code, const uint8_t* value, size_t size);
    void command(uint8_t code, uint8_t value) { command(code, &value, 1); }
    void speed_command(uint32_t speed);
    void answer(uint8_t code, const uint8_t* value, size_t size);
    void format_answered(bool matches);
    void format_settled();
    void pump();
    void hold_update();
    void answers_watch();
    void flush();
    bool flooded();
    void lose(const std::string& why);
    void server_flow_ask();
    void server_flow_answered(uint8_t value);
    int server_window() const;
    bool may_send() const;

    DescriptorLine line_;
    int window_given_;
    Rfc2217Flow flow_;
    int window_;  // with flow=program
    TelnetReader reader_;
    std::array<OptionSide, 256> us_{}, him_{};
    std::string out_;

    // What the server will answer, in the order it answers: to SET-BAUDRATE (a speed set, or
    // the query that closes a character in flight), and to the framing commands.
    struct Expected {
        uint8_t code;
        uint32_t value;
        uint64_t generation;
        bool closes;  // a query behind a character: its answer says the server passed it on
        pc::Time sent = 0;
    };
    std::deque<Expected> expected_;
    std::deque<uint8_t> waiting_;  // sent by the UART, not yet on the connection
    int unanswered_ = 0;
    pc::Time answered_at_ = 0;
    pc::EventId answers_event_ = 0;

    // The format asked for last and what of it the server has answered.
    uint64_t generation_ = 0;
    pc::LineFormat asked_format_;
    int answers_due_ = 0;
    bool format_differs_ = false;
    pc::EventId format_event_ = 0;
    bool purged_ = false;     // what the server had before the purge is no answer to anything
    bool suspended_ = false;  // the server asked for a pause (FLOWCONTROL-SUSPEND)
    bool flooded_ = false;
    bool heard_ = false;  // the server has said something
    std::string lost_why_ = "connection lost";

    // flow=server: off until the program's first character, asked, then on (or refused, and
    // the line goes on as flow=program).
    enum class ServerFlow { off, asked, on };
    ServerFlow server_flow_ = ServerFlow::off;
    pc::EventId server_flow_event_ = 0;
    bool modem_xoff_ = false;  // the last of XON and XOFF that reached the program was XOFF
    // The least time from a character's send to its answer: the round trip to the server.
    pc::Time round_trip_ = 0;
};

bool Line::handshake(std::string& error) {
    // Ours: COM-PORT-OPTION, BINARY and SUPPRESS-GO-AHEAD both ways.
    for (uint8_t option : {TELNET_COM_PORT, TELNET_BINARY, TELNET_SGA}) {
        telnet_option(out_, TELNET_WILL, option);
        us_[option].requested = true;
    }
    for (uint8_t option : {TELNET_BINARY, TELNET_SGA}) {
        telnet_option(out_, TELNET_DO, option);
        him_[option].requested = true;
    }
    converse([this] {
        return us_[TELNET_COM_PORT].refused ||
               (us_[TELNET_COM_PORT].enabled && us_[TELNET_BINARY].decided() &&
                him_[TELNET_BINARY].decided());
    });
    const std::string& name = line_.name();
    if (flooded_) {
        error = name + ": the server floods the negotiation";
        return false;
    }
    if (!line_.open() && !us_[TELNET_COM_PORT].enabled) {
        error = name + ": the server closed the connection";
        return false;
    }
    if (line_.open() && !us_[TELNET_COM_PORT].enabled) {
        error = name + (heard_ ? ": no RFC 2217 serial server"
                               : ": the server answered nothing within " +
                                     std::to_string(HANDSHAKE_PATIENCE_MS / 1000) + " s");
        return false;
    }
    // Off until the program sends: the server's flow control would hide the modem's XON and
    // XOFF from the program, and with flow=program for good.
    command(PURGE_DATA, PURGE_BOTH);
    command(SET_CONTROL, CONTROL_NO_FLOW_OUT);
    command(SET_CONTROL, CONTROL_NO_FLOW_IN);
    command(SET_LINESTATE_MASK, uint8_t{0});
    command(SET_MODEMSTATE_MASK, uint8_t{0});
    // The purge's answer shows the server's serial side at work: a server whose device failed
    // agrees to the options and then closes, or answers no command.
    if (line_.open()) converse([this] { return purged_; });
    if (flooded_) {
        error = name + ": the server floods the negotiation";
        return false;
    }
    if (!line_.open()) {
        error = name +
                ": the server closed the connection after the handshake (its serial device may "
                "have failed)";
        return false;
    }
    if (!purged_) {
        error = name + ": the server answers no command of its serial port within " +
                std::to_string(HANDSHAKE_PATIENCE_MS / 1000) +
                " s (its serial device may have failed)";
        return false;
    }
    return true;
}

void Line::converse(const std::function<bool()>& done) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The patience holds however fast the server talks: it is checked after every read too.
    while (line_.open() && !done() && millis_left(start, HANDSHAKE_PATIENCE_MS) > 0) {
        flush();
        const int left = millis_left(start, HANDSHAKE_PATIENCE_MS);
        pollfd p{line_.fd(), static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
        if (!line_.open() || left == 0 || (poll(&p, 1, left) < 0 && errno != EINTR)) break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            while (!done() && line_.read_once() == DescriptorLine::ReadResult::more &&
                   millis_left(start, HANDSHAKE_PATIENCE_MS) > 0)
                flush();
        }
    }
}

void Line::attach(int com) {
    line_.attach(com, shared_from_this(), !out_.empty());
    if (!line_.open()) return;
    hold_update();
}

void Line::data(uint8_t byte) {
    if (!line_.open() || line_.port() == nullptr || !purged_ || line_.muted()) return;
    if (byte == XON || byte == XOFF) modem_xoff_ = byte == XOFF;
    line_.port()->receive(byte, line_.far_format());
}

void Line::option(uint8_t verb, uint8_t option) {
    if (!line_.open()) return;
    OptionSide& side = (verb == TELNET_DO || verb == TELNET_DONT) ? us_[option] : him_[option];
    const bool wanted = (verb == TELNET_DO || verb == TELNET_DONT) ? ours(option) : theirs(option);
    const bool yes = verb == TELNET_DO || verb == TELNET_WILL;
    const uint8_t agree = verb == TELNET_DO ? TELNET_WILL : TELNET_DO;
    const uint8_t decline = (verb == TELNET_DO || verb == TELNET_DONT) ? TELNET_WONT : TELNET_DONT;
    if (yes && !wanted) {
        telnet_option(out_, decline, option);
    } else if (yes && !side.enabled) {
        if (!side.requested) telnet_option(out_, agree, option);
        side = OptionSide{false, true, false};
    } else if (!yes && (side.enabled || side.requested)) {
        if (side.enabled) telnet_option(out_, decline, option);
        side = OptionSide{false, false, true};
    } else if (!yes) {
        side.refused = true;
    }
    reader_.binary_set(him_[TELNET_BINARY].enabled);
    if (flooded()) return;
    if (!out_.empty() && line_.port() != nullptr) flush();
}

bool Line::flooded() {
    if (out_.size() <= TELNET_OUTPUT_LIMIT) return false;
    flooded_ = true;
    lose("the server floods the negotiation");
    return true;
}

void Line::lose(const std::string& why) {
    lost_why_ = why;
    line_.lose();
}

void Line::subnegotiation(uint8_t option, const uint8_t* body, size_t size, bool whole) {
    if (option != TELNET_COM_PORT || size == 0 || !whole) return;
    answer(body[0], body + 1, size - 1);
}

void Line::command(uint8_t code, const uint8_t* value, size_t size) {
    uint8_t body[1 + 4];
    body[0] = code;
    std::memcpy(body + 1, value, std::min<size_t>(size, 4));
    telnet_subnegotiation(out_, TELNET_COM_PORT, body, 1 + std::min<size_t>(size, 4));
}

void Line::speed_command(uint32_t speed) {
    const uint8_t value[4] = {static_cast<uint8_t>(speed >> 24), static_cast<uint8_t>(speed >> 16),
                              static_cast<uint8_t>(speed >> 8), static_cast<uint8_t>(speed)};
    command(SET_BAUDRATE, value, sizeof value);
}

void Line::answer(uint8_t code, const uint8_t* value, size_t size) {
    if (code == SERVER_ANSWER + PURGE_DATA) purged_ = true;
    if (code == SERVER_ANSWER + SET_CONTROL && size >= 1 && server_flow_ == ServerFlow::asked &&
        outbound_flow_answer(value[0])) {
        purged_ = true;
        server_flow_answered(value[0]);
        return;
    }
    if (code == SERVER_ANSWER + FLOWCONTROL_SUSPEND || code == SERVER_ANSWER + FLOWCONTROL_RESUME) {
        suspended_ = code == SERVER_ANSWER + FLOWCONTROL_SUSPEND;
        pump();
        return;
    }
    if (code < SERVER_ANSWER + SET_BAUDRATE || code > SERVER_ANSWER + SET_STOPSIZE) return;
    const uint8_t asked = static_cast<uint8_t>(code - SERVER_ANSWER);
    const size_t wants = asked == SET_BAUDRATE ? 4 : 1;
    if (size < wants) return;
    uint32_t got = 0;
    for (size_t i = 0; i < wants; ++i)
        got = (got << 8) | value[i];
    // Answers come in the order asked: the first one expected of this command is this one.
    auto found = std::find_if(expected_.begin(), expected_.end(),
                              [asked](const Expected& e) { return e.code == asked; });
    if (found == expected_.end()) return;  // none asked for: a notice of the server's own
    const Expected expected = *found;
    expected_.erase(found);
    // Whatever the server answers comes after all it was sent before: the purge too.
    purged_ = true;
    if (expected.closes) {
        if (unanswered_ > 0) --unanswered_;
        answered_at_ = pc::now();
        const pc::Time trip = answered_at_ - expected.sent;
        if (round_trip_ == 0 || trip < round_trip_) round_trip_ = std::max<pc::Time>(trip, 1);
        pump();
        return;
    }
    if (expected.generation != generation_) return;  // a format asked for before the last one
    const bool matches =
        asked == SET_BAUDRATE ? pc::speed_taken(expected.value, got) : got == expected.value;
    if (asked == SET_BAUDRATE) {
        pc::LineFormat runs_at = line_.far_format();
        runs_at.speed = got;
        line_.far_format_set(runs_at);
    }
    format_answered(matches);
}

void Line::format_changed(const pc::LineFormat& format) {
    if (!line_.open() || format.speed == 0) return;  // no speed to set: the server keeps its own
    ++generation_;
    asked_format_ = format;
    answers_due_ = 4;
    format_differs_ = false;
    speed_command(format.speed);
    command(SET_DATASIZE, format.data_bits);
    command(SET_PARITY, parity_code(format.parity));
    command(SET_STOPSIZE, static_cast<uint8_t>(format.stop_bits == 2 ? 2 : 1));
    const uint64_t generation = generation_;
    expected_.push_back(Expected{SET_BAUDRATE, format.speed, generation, false});
    expected_.push_back(Expected{SET_DATASIZE, format.data_bits, generation, false});
    expected_.push_back(Expected{SET_PARITY, parity_code(format.parity), generation, false});
    expected_.push_back(Expected{SET_STOPSIZE, static_cast<uint32_t>(format.stop_bits == 2 ? 2 : 1),
                                 generation, false});
    pc::event_cancel(format_event_);
    std::weak_ptr<Line> self = weak_from_this();
    format_event_ = pc::event_at(pc::now() + FORMAT_PATIENCE, [self, generation] {
        auto line = self.lock();
        if (!line || line->generation_ != generation || line->answers_due_ == 0) return;
        line->format_event_ = 0;
        line->format_differs_ = true;
        line->answers_due_ = 0;
        // Answers still to come for it would be taken for later ones: none are expected now.
        std::erase_if(line->expected_, [](const Expected& e) { return !e.closes; });
        line->format_settled();
    });
    flush();
    hold_update();
}

void Line::format_answered(bool matches) {
    if (!matches) format_differs_ = true;
    if (answers_due_ > 0 && --answers_due_ == 0) format_settled();
}

void Line::format_settled() {
    pc::event_cancel(format_event_);
    format_event_ = 0;
    if (!format_differs_) {
        line_.format_taken(asked_format_);
    } else {
        waiting_.clear();
        line_.format_refused(asked_format_.speed, "server");
    }
    pump();
}

void Line::transmit(uint8_t byte, const pc::LineFormat&) {
    if (!line_.open() || line_.muted()) return;
    waiting_.push_back(byte);
    pump();
}

int Line::server_window() const {
    const int most = window_given_ > 0 ? std::min(window_given_, RFC2217_FLOW_WINDOW_MOST)
                                       : RFC2217_FLOW_WINDOW_MOST;
    const pc::Time character = static_cast<pc::Time>(pc::character_nanos(line_.far_format()));
    if (round_trip_ == 0 || character == 0) return std::min(RFC2217_WINDOW, most);
    // The characters that the wire carries in one round trip keep it busy until the answer to
    // the first of them comes. The least round trip seen is the network's; answers come later
    // when the host or the server is busy, so twice that, and one on the wire and one more.
    const pc::Time in_trip = (round_trip_ + character - 1) / character;
    return static_cast<int>(std::clamp<pc::Time>(2 * in_trip + 2, RFC2217_WINDOW, most));
}

// Whether the next character waiting may go out now.
bool Line::may_send() const {
    // With flow=program the program may have taken one more character past its XOFF test
    // while it waits for THRE: with the unanswered ones it makes the window.
    const int room = server_flow_ == ServerFlow::on ? server_window() : window_ - 1;
    return answers_due_ == 0 && !suspended_ && server_flow_ != ServerFlow::asked &&
           unanswered_ < room;
}

void Line::pump() {
    if (!line_.open()) return;
    if (flow_ == Rfc2217Flow::server && server_flow_ == ServerFlow::off && !waiting_.empty() &&
        answers_due_ == 0)
        server_flow_ask();
    while (!waiting_.empty() && may_send()) {
        telnet_data(out_, waiting_.front(), us_[TELNET_BINARY].enabled);
        waiting_.pop_front();
        // The query behind it: its answer closes the character.
        speed_command(0);
        expected_.push_back(Expected{SET_BAUDRATE, 0, generation_, true, pc::now()});
        if (unanswered_++ == 0) answered_at_ = pc::now();
    }
    answers_watch();
    flush();
    hold_update();
}

void Line::server_flow_ask() {
    server_flow_ = ServerFlow::asked;
    command(SET_CONTROL, CONTROL_XON_XOFF);
    std::weak_ptr<Line> self = weak_from_this();
    server_flow_event_ = pc::event_at(pc::now() + FORMAT_PATIENCE, [self] {
        auto line = self.lock();
        if (!line || line->server_flow_ != ServerFlow::asked) return;
        line->server_flow_event_ = 0;
        line->server_flow_answered(0);
    });
}

// value: the server's outbound flow control as it answered (2: XON/XOFF), 0 when it did not.
void Line::server_flow_answered(uint8_t value) {
    pc::event_cancel(server_flow_event_);
    server_flow_event_ = 0;
    if (value == CONTROL_XON_XOFF) {
        server_flow_ = ServerFlow::on;
        // An XOFF that the server passed on before it took over: the XON that ends it will not
        // come through any more, and the server's port now stops for the modem by itself.
        if (modem_xoff_ && line_.port() != nullptr) {
            modem_xoff_ = false;
            line_.port()->receive(XON, line_.far_format());
        }
    } else {
        server_flow_ = ServerFlow::off;
        flow_ = Rfc2217Flow::program;
        if (value != 0 && value != CONTROL_NO_FLOW_OUT) command(SET_CONTROL, CONTROL_NO_FLOW_OUT);
        host_note(line_.name() + ": the server " + (value == 0 ? "does not answer" : "refuses") +
                  " XON/XOFF flow control on its port: the program keeps its own (at most " +
                  std::to_string(window_) + " characters in flight)");
    }
    pump();
}

void Line::hold_update() {
    if (line_.port() == nullptr) return;
    line_.port()->transmitter_hold(line_.open() && (!waiting_.empty() || !may_send()));
}

void Line::answers_watch() {
    if (unanswered_ == 0 || answers_event_ != 0) return;
    std::weak_ptr<Line> self = weak_from_this();
    answers_event_ = pc::event_at(answered_at_ + ANSWER_PATIENCE, [self] {
        auto line = self.lock();
        if (!line) return;
        line->answers_event_ = 0;
        if (line->unanswered_ == 0) return;
        if (pc::now() >= line->answered_at_ + ANSWER_PATIENCE) {
            // With the server's flow control on, a modem that holds its XOFF looks the same.
            const std::string seconds = std::to_string(ANSWER_PATIENCE / pc::NANOS_PER_SECOND);
            line->lose(line->server_flow_ == ServerFlow::on
                           ? "connection lost (nothing passed on for " + seconds +
                                 " s: the network, or the modem holding its XOFF)"
                           : "connection lost (the server has answered nothing for " + seconds +
                                 " s)");
        } else {
            line->answers_watch();
        }
    });
}

void Line::modem_control(bool dtr, bool rts) {
    if (!line_.open()) return;
    command(SET_CONTROL, dtr ? CONTROL_DTR_ON : CONTROL_DTR_OFF);
    command(SET_CONTROL, rts ? CONTROL_RTS_ON : CONTROL_RTS_OFF);
    flush();
}

pc::ModemLines Line::modem_lines() {
    // Gone: nothing drives them. Open: a modem that is connected and ready, as on a
    // pseudo-terminal (the server's port may have no such lines).
    if (!line_.open()) return pc::ModemLines{false, false, false, false};
    return {};
}

void Line::flush() {
    if (flooded()) return;
    while (line_.open() && !out_.empty()) {
        const ssize_t put = send(line_.fd(), out_.data(), out_.size(), MSG_NOSIGNAL);
        if (put > 0) {
            out_.erase(0, static_cast<size_t>(put));
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // In the handshake, what the server said before it went is still to be read: it
            // tells how far it got. (In the run the reader may be the caller.)
            out_.clear();
            if (line_.port() == nullptr) {
                while (line_.read_once() == DescriptorLine::ReadResult::more) {
                }
            }
            line_.lose();
            return;
        }
    }
    line_.watch_output(!out_.empty());
}

void Line::lost() {
    pc::event_cancel(answers_event_);
    pc::event_cancel(format_event_);
    pc::event_cancel(server_flow_event_);
    answers_event_ = format_event_ = server_flow_event_ = 0;
    out_.clear();
    out_.shrink_to_fit();
    waiting_.clear();
    expected_.clear();
    unanswered_ = 0;
    answers_due_ = 0;
    if (line_.port() == nullptr) return;  // still in the handshake: its caller tells
    host_note(line_.name() + ": " + lost_why_);
}

// A connected stream socket to address within the time-out, or -1 with the reason in error.
int connect_to(const Rfc2217Address& address, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int looked = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
    if (looked != 0) {
        error = address.name + ": " + gai_strerror(looked);
        return -1;
    }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int fd = -1;
    error =
        address.name + ": no answer within " + std::to_string(CONNECT_PATIENCE_MS / 1000) + " s";
    for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) continue;
        int failure = 0;
        if (connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            failure = errno;
            if (failure == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int ready;
                while ((ready = poll(&p, 1, millis_left(start, CONNECT_PATIENCE_MS))) < 0 &&
                       errno == EINTR) {
                }
                socklen_t length = sizeof failure;
                failure = ETIMEDOUT;
                if (ready > 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length);
            }
        }
        if (failure != 0) {
            if (failure != ETIMEDOUT) error = address.name + ": " + std::strerror(failure);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    // Each character and each answer goes at once: Nagle's wait would bunch them.
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        error = address.name + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool rfc2217_address_parse(const std::string& value, Rfc2217Address& address, std::string& error) {
    constexpr const char* SCHEME = "rfc2217://";
    const size_t scheme = std::strlen(SCHEME);
    if (value.compare(0, scheme, SCHEME) != 0) {
        error = value + ": needs the form rfc2217://HOST:PORT";
        return false;
    }
    std::string rest = value.substr(scheme);
    address = Rfc2217Address{};
    const size_t comma = rest.find(',');
    std::string settings = comma == std::string::npos ? "" : rest.substr(comma + 1);
    if (comma != std::string::npos) rest.erase(comma);
    while (comma != std::string::npos) {
        const size_t end = settings.find(',');
        const std::string setting = settings.substr(0, end);
        settings = end == std::string::npos ? "" : settings.substr(end + 1);
        if (setting == "flow=server" || setting == "flow=program") {
            address.flow = setting == "flow=server" ? Rfc2217Flow::server : Rfc2217Flow::program;
        } else {
            const std::string number =
                setting.compare(0, 7, "window=") == 0 ? setting.substr(7) : "";
            const bool digits = !number.empty() && number.size() <= 2 &&
                                number.find_first_not_of("0123456789") == std::string::npos;
            const int window = digits ? std::stoi(number) : 0;
            if (window < RFC2217_WINDOW_LEAST || window > RFC2217_WINDOW_MOST) {
                error = setting + ": the settings of a serial server are flow=server, " +
                        "flow=program and window=N (" + std::to_string(RFC2217_WINDOW_LEAST) +
                        " to " + std::to_string(RFC2217_WINDOW_MOST) + ")";
                return false;
            }
            address.window = window;
        }
        if (end == std::string::npos) break;
    }
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        error = value + ": needs the form rfc2217://HOST:PORT";
        return false;
    }
    address.name = rest;
    address.host = rest.substr(0, colon);
    address.port = rest.substr(colon + 1);
    if (address.host.size() > 2 && address.host.front() == '[' && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    const bool port_digits = !address.port.empty() && address.port.size() <= 5 &&
                             address.port.find_first_not_of("0123456789") == std::string::npos;
    if (!port_digits || std::stoi(address.port) < 1 || std::stoi(address.port) > 65535) {
        error = rest + ": the port must be a number from 1 to 65535";
        return false;
    }
    return true;
}

std::shared_ptr<Rfc2217Line> rfc2217_open(int fd, const Rfc2217Address& address,
                                          std::string& error) {
    auto line = std::make_shared<Line>(fd, address);
    if (!line->handshake(error)) return nullptr;
    return line;
}

std::shared_ptr<Rfc2217Line> rfc2217_connect(const Rfc2217Address& address, std::string& error) {
    const int fd = connect_to(address, error);
    if (fd < 0) return nullptr;
    return rfc2217_open(fd, address, error);
}

ComBackend rfc2217_backend() {
    return {"rfc2217", [](int, const std::string& value, std::string& error) {
                Rfc2217Address address;
                ComAttach attach;
                if (!rfc2217_address_parse(value, address, error)) return attach;
                if (auto line = rfc2217_connect(address, error))
                    attach = [line](int com) { line->attach(com); };
                return attach;
            }};
}

}  // namespace host
