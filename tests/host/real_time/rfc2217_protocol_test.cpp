// The RFC 2217 client against a scripted server on the far end of a socket pair, in real time:
// the handshake and its refusal, each speed sent and the
// output held until it is answered (answered wrong or never: told once, nothing passes), IAC in
// the data both ways, no more than the window of characters unanswered, and a lost connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/host_notes.h"
#include "host/rfc2217_line.h"
#include "host/telnet_stream.h"
#include "machine/platform.h"
#include "pc/machine.h"
#include "support/line_harness.h"
#include "support/telnet_script.h"

namespace {

using namespace test_support::telnet;

constexpr uint16_t COM1 = 0x3F8;
constexpr uint16_t LCR = 3, MCR = 4, LSR = 5, MSR = 6;
constexpr uint8_t DR = 0x01, THRE = 0x20;
constexpr pc::Time PATIENCE = 500 * pc::NANOS_PER_MILLI;
const host::Rfc2217Address FAKE{"fake", "1", host::RFC2217_WINDOW, host::Rfc2217Flow::program,
                                "fake:1"};

// What a server agreeing to everything the client wants says first (and ECHO, which it refuses),
// with the answer to the purge that the handshake waits for.
const std::string NEGOTIATION = bytes({IAC, DO, COM_PORT, IAC, WILL, BINARY, IAC, DO, BINARY, IAC,
                                       WILL, SGA, IAC, DO, SGA, IAC, WILL, ECHO});
const std::string GREETING = NEGOTIATION + sb({112, 3});

// The scripted server: its end of the socket pair, read inside the machine's own event loop.
class Rfc2217Protocol : public ::testing::Test {
  protected:
    void SetUp() override { host::host_notes_take(); }
    void TearDown() override {
        pc::machine_reset(pc::MachineOptions{});
        line.reset();
        if (server >= 0) close(server);
    }
    // Opens the client on the pair with the server's first words already on their way.
    std::shared_ptr<host::Rfc2217Line> open(const std::string& first_words, std::string& error,
                                            int window = host::RFC2217_WINDOW,
                                            host::Rfc2217Flow flow = host::Rfc2217Flow::program) {
        int pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        fcntl(pair[0], F_SETFL, O_NONBLOCK);
        server = pair[1];
        if (!first_words.empty()) server_write(first_words);
        return host::rfc2217_open(pair[0],
                                  host::Rfc2217Address{"fake", "1", window, flow, "fake:1"}, error);
    }
    // Opens with the greeting and attaches to COM1 of a machine in real time, programmed at
    // divisor with the format answered as the server is told to.
    void start(int window = host::RFC2217_WINDOW,
               host::Rfc2217Flow flow = host::Rfc2217Flow::program) {
        std::string error;
        line = open(GREETING, error, window, flow);
        ASSERT_TRUE(line) << error;
        pc::MachineOptions options;
        options.virtual_time = false;
        pc::machine_reset(options);
        line->attach(1);
        fcntl(server, F_SETFL, O_NONBLOCK);
        pc::host_fd_watch(server, POLLIN, [this](short) { server_read(); });
        // The machine's 9600 8N1, answered before the test begins.
        ASSERT_TRUE(idle_until([&] { return seen.count({1, 0, 0, 0x25, 0x80}) == 1; }));
        pc::machine_run_for(10 * pc::NANOS_PER_MILLI);
    }
    // Ends the line and the server for the next case of a table.
    void fresh() {
        TearDown();
        server = -1;
        reader = host::TelnetReader{};
        seen = Seen{};
        answered = 0;
        speed = 9600;
        speed_wrong = 0;
        speeds_held = false;
        queries_answered = true;
        queries_held = 0;
        flow_answer = 2;
        before_flow_answer.clear();
        received.clear();
        host::host_notes_take();
    }
    void server_read() {
        uint8_t buffer[512];
        ssize_t got;
        while ((got = read(server, buffer, sizeof buffer)) > 0) {
            reader.feed(buffer, static_cast<size_t>(got), seen);
            answer_new_commands();
        }
        if (got == 0) pc::host_fd_unwatch(server);
    }
    // Answers each command as a server would: SET-BAUDRATE with speed_answers' value (the one
    // asked for when 0; not at all when held), framing as asked; queries while queries_answered.
    void answer_new_commands() {
        for (; answered < seen.commands.size(); ++answered) {
            const std::vector<uint8_t>& c = seen.commands[answered];
            if (c.empty()) continue;
            if (c[0] == 1 && c.size() == 5) {
                const uint32_t asked =
                    uint32_t(c[1]) << 24 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 8 | c[4];
                if (asked == 0) {
                    if (queries_answered) {
                        server_write(speed_answer(speed));
                    } else {
                        ++queries_held;
                    }
                    continue;
                }
                if (speeds_held) continue;
                speed = speed_wrong ? speed_wrong : asked;
                server_write(speed_answer(speed));
            } else if (c[0] >= 2 && c[0] <= 4 && c.size() == 2) {
                if (!speeds_held) server_write(sb({uint8_t(100 + c[0]), c[1]}));
            } else if (c[0] == 12 && c.size() == 2) {
                server_write(sb({112, c[1]}));
            } else if (c[0] == 5 && c.size() == 2 && c[1] == 2 && flow_answer != 0) {
                server_write(before_flow_answer + sb({105, flow_answer}));
            }
        }
    }
    void server_write(const std::string& text) {
        ASSERT_EQ(write(server, text.data(), text.size()), ssize_t(text.size()));
    }
    // The server writes text one byte at a time, the machine running between the bytes.
    // What the program received meanwhile is kept in received.
    void server_write_cut(const std::string& text) {
        for (char c : text) {
            server_write(std::string(1, c));
            received += receive_for(200 * pc::NANOS_PER_MICRO);
        }
    }
    bool idle_until(const std::function<bool()>& done, pc::Time patience = PATIENCE) {
        return line_harness::idle_until(done, patience);
    }
    void program(uint16_t divisor, uint8_t lcr = 0x03) {
        port_out(COM1 + LCR, 0x80);
        port_out(COM1 + 1, static_cast<uint8_t>(divisor >> 8));
        port_out(COM1 + 0, static_cast<uint8_t>(divisor));
        port_out(COM1 + LCR, lcr);
        port_out(COM1 + MCR, 0x0B);
    }
    // Writes each byte once THRE is up, as long as it comes up within the patience; the bytes
    // written.
    size_t send(const std::string& text) {
        size_t written = 0;
        for (char c : text) {
            if (!idle_until([] { return (port_in(COM1 + LSR) & THRE) != 0; })) break;
            port_out(COM1, static_cast<uint8_t>(c));
            ++written;
        }
        return written;
    }
    std::string receive_for(pc::Time time) {
        std::string got;
        pc::Time until = pc::now() + time;
        while (pc::now() < until) {
            if (port_in(COM1 + LSR) & DR) {
                got += static_cast<char>(port_in(COM1));
            } else {
                cpu_idle();
            }
        }
        return got;
    }

    int server = -1;
    std::shared_ptr<host::Rfc2217Line> line;
    host::TelnetReader reader;
    Seen seen;
    size_t answered = 0;
    uint32_t speed = 9600;
    uint32_t speed_wrong = 0;
    bool speeds_held = false;
    bool queries_answered = true;
    int queries_held = 0;
    uint8_t flow_answer = 2;         // to SET-CONTROL 2 (XON/XOFF); 0: none
    std::string before_flow_answer;  // what the server passes on just before it
    std::string received;
};

// A server that will not do COM-PORT-OPTION, that says nothing, that hangs up, or whose serial
// side fails (it agrees to the options, then closes or answers no command) is refused before
// anything else happens, with its name and what it did.
TEST_F(Rfc2217Protocol, ServerWithoutComPortControlIsRefused) {
    struct Case {
        const char* name;
        std::string first_words;
        bool hang_up;
        const char* error;
    };
    const Case cases[] = {
        {"refuses", bytes({IAC, WILL, BINARY, IAC, DONT, COM_PORT}), false,
         "fake:1: no RFC 2217 serial server"},
        {"a plain socket", "login: ", false, "fake:1: no RFC 2217 serial server"},
        {"hangs up", "", true, "fake:1: the server closed the connection"},
        {"says nothing", "", false, "fake:1: the server answered nothing within 3 s"},
        {"closes after the handshake", NEGOTIATION, true,
         "fake:1: the server closed the connection after the handshake (its serial device may "
         "have failed)"},
        {"answers no command", NEGOTIATION, false,
         "fake:1: the server answers no command of its serial port within 3 s (its serial "
         "device may have failed)"},
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        fcntl(pair[0], F_SETFL, O_NONBLOCK);
        if (!c.first_words.empty()) {
            ASSERT_GT(write(pair[1], c.first_words.data(), c.first_words.size()), 0);
        }
        if (c.hang_up) close(pair[1]);
        std::string error;
        EXPECT_FALSE(host::rfc2217_open(pair[0], FAKE, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        if (!c.hang_up) close(pair[1]);
    }
}

// The handshake: the client asks for COM-PORT-OPTION, BINARY and SUPPRESS-GO-AHEAD, refuses
// ECHO, purges the server's buffers and turns its flow control off both ways; at the machine's
// 9600 8N1 it sends the speed and framing, and DTR and RTS follow MCR.
TEST_F(Rfc2217Protocol, HandshakePurgesAndTurnsTheServersFlowControlOff) {
    start();
    program(12);
    ASSERT_TRUE(idle_until([&] { return seen.count({5, 11}) == 1; })) << seen.commands.size();
    const std::vector<std::pair<uint8_t, uint8_t>> options = {
        {WILL, COM_PORT}, {WILL, BINARY}, {WILL, SGA}, {DO, BINARY}, {DO, SGA}, {DONT, ECHO}};
    EXPECT_EQ(seen.options, options);
    const std::vector<std::vector<uint8_t>> first = {{12, 3}, {5, 1}, {5, 14}, {10, 0}, {11, 0}};
    ASSERT_GE(seen.commands.size(), first.size());
    EXPECT_EQ(std::vector<std::vector<uint8_t>>(seen.commands.begin(), seen.commands.begin() + 5),
              first);
    EXPECT_EQ(seen.count({1, 0, 0, 0x25, 0x80}), 1u) << "9600 bit/s";
    for (std::vector<uint8_t> framing : {std::vector<uint8_t>{2, 8}, {3, 1}, {4, 1}, {5, 8}})
        EXPECT_EQ(seen.count(framing), 1u) << int(framing[0]) << " " << int(framing[1]);
    port_out(COM1 + MCR, 0x08);
    ASSERT_TRUE(idle_until([&] { return seen.count({5, 9}) == 1 && seen.count({5, 12}) == 1; }));
    EXPECT_EQ(port_in(COM1 + MSR) & 0xF0, 0xB0) << "CTS, DSR and DCD up, as on a pseudo-terminal";
}

// Each speed the program sets, 2000 and 7200 bit/s among them, and each framing goes to the
// server; a character written after the change waits until the server has answered, and then
// passes.
TEST_F(Rfc2217Protocol, OutputWaitsForTheServersAnswerToTheSpeed) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        uint32_t speed;
        std::vector<uint8_t> framing;  // data bits, parity, stop bits as RFC 2217 codes
    };
    const Case cases[] = {{16, 0x03, 7200, {8, 1, 1}},
                          {57, 0x03, 2021, {8, 1, 1}},
                          {3, 0x1A, 38400, {7, 3, 1}},
                          {2, 0x07, 57600, {8, 1, 2}}};
    start();
    program(12);
    char next = 'a';
    for (const Case& c : cases) {
        speeds_held = true;
        program(c.divisor, c.lcr);
        const std::vector<uint8_t> asked = {1, uint8_t(c.speed >> 24), uint8_t(c.speed >> 16),
                                            uint8_t(c.speed >> 8), uint8_t(c.speed)};
        ASSERT_TRUE(idle_until([&] { return seen.count(asked) == 1; })) << c.speed;
        const auto at = std::find(seen.commands.begin(), seen.commands.end(), asked);
        ASSERT_GE(seen.commands.end() - at, 4) << c.speed;
        EXPECT_EQ(at[1], (std::vector<uint8_t>{2, c.framing[0]})) << c.speed;
        EXPECT_EQ(at[2], (std::vector<uint8_t>{3, c.framing[1]})) << c.speed;
        EXPECT_EQ(at[3], (std::vector<uint8_t>{4, c.framing[2]})) << c.speed;
        const std::string text_before = seen.text;
        port_out(COM1, static_cast<uint8_t>(next));
        pc::machine_run_for(30 * pc::NANOS_PER_MILLI);
        EXPECT_EQ(seen.text, text_before) << c.speed << ": nothing before the answer";
        EXPECT_EQ(port_in(COM1 + LSR) & THRE, 0) << c.speed << ": the transmitter waits";
        speeds_held = false;
        answered = 0;  // the held commands are answered now, in order
        seen.commands.erase(seen.commands.begin(),
                            std::find(seen.commands.begin(), seen.commands.end(), asked));
        answer_new_commands();
        ASSERT_TRUE(idle_until([&] { return seen.text.size() == text_before.size() + 1; }))
            << c.speed << " " << [&] {
                   std::string all;
                   for (auto& v : seen.commands) {
                       for (auto b : v)
                           all += std::to_string(b) + ",";
                       all += " ";
                   }
                   return all;
               }();
        EXPECT_EQ(seen.text.back(), next) << c.speed;
        ++next;
    }
    EXPECT_TRUE(host::host_notes_take().empty());
}

// A speed the server answers with another, or does not answer within its patience, is told once
// and nothing passes either way at it; a speed it takes afterwards passes again.
TEST_F(Rfc2217Protocol, SpeedAnsweredWrongOrNeverIsToldOnceAndNothingPasses) {
    struct Case {
        const char* name;
        uint32_t wrong;  // 0: never answered
    };
    const Case cases[] = {{"answered wrong", 9600}, {"never answered", 0}};
    for (const Case& c : cases) {
        start();
        program(12);
        ASSERT_EQ(send("A"), 1u);
        ASSERT_TRUE(idle_until([&] { return seen.text == "A"; })) << c.name;
        speed_wrong = c.wrong;
        speeds_held = c.wrong == 0;
        program(16);  // 7200 bit/s
        idle_until([] { return false; }, c.wrong ? PATIENCE : 2500 * pc::NANOS_PER_MILLI);
        ASSERT_EQ(send("BC"), 2u) << c.name << ": the transmitter is free";
        server_write("from the modem");
        const std::string got = receive_for(100 * pc::NANOS_PER_MILLI);
        EXPECT_EQ(seen.text, "A") << c.name;
        EXPECT_EQ(got, "") << c.name;
        EXPECT_EQ(host::host_notes_take(),
                  std::vector<std::string>{"fake:1: the server does not take 7200 bit/s: nothing "
                                           "passes on the line at that speed"})
            << c.name;
        speed_wrong = 0;
        speeds_held = false;
        program(12);
        ASSERT_EQ(send("D"), 1u) << c.name;
        EXPECT_TRUE(idle_until([&] { return seen.text == "AD"; })) << c.name << ": " << seen.text;
        fresh();
    }
}

// Answers cut at every byte, and IAC in the data both ways: the program reads 255 as one byte,
// and its 255 reaches the server as IAC IAC.
TEST_F(Rfc2217Protocol, AnswersCutAtEveryByteAndIacInTheData) {
    start();
    program(12);
    ASSERT_TRUE(idle_until([&] { return answered >= 9; }));
    speeds_held = true;
    program(16);
    ASSERT_TRUE(idle_until([&] { return seen.count({1, 0, 0, 0x1C, 0x20}) == 1; }));
    server_write_cut(speed_answer(7200) + sb({102, 8}) + sb({103, 1}) + sb({104, 1}));
    speeds_held = false;
    const std::string data = std::string(
        "\xff"
        "a\xff\xff"
        "\r\n",
        6);
    ASSERT_EQ(send(data), data.size());
    ASSERT_TRUE(idle_until([&] { return seen.text.size() == data.size(); })) << seen.text;
    EXPECT_EQ(seen.text, data);
    std::string from_server;
    host::telnet_data(from_server, 0xFF, true);
    from_server += "b";
    host::telnet_data(from_server, 0xFF, true);
    EXPECT_EQ(from_server, std::string("\xff\xff"
                                       "b\xff\xff",
                                       5));
    received.clear();
    server_write_cut(from_server + sb({107, 0x30}) + "\r");
    received += receive_for(50 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(received, std::string("\xff"
                                    "b\xff\r",
                                    4));
}

// The server's answers close the characters in flight: with none answered, the UART takes no
// more than window - 1 characters and its transmitter stays busy (the program may hold one more
// past its XOFF test); each answer lets one more go.
TEST_F(Rfc2217Protocol, NoMoreThanTheWindowIsUnanswered) {
    for (int window : {2, 3}) {
        start(window);
        program(1);  // 115200 bit/s: the network, not the wire, sets the pace
        ASSERT_TRUE(idle_until([&] { return answered >= 9; }));
        queries_answered = false;
        const size_t written = send("ABCDEFGH");
        const size_t in_flight = size_t(window) - 1;
        EXPECT_EQ(written, in_flight) << "window " << window << ": the transmitter waits";
        EXPECT_EQ(seen.text, std::string("ABCDEFGH").substr(0, in_flight)) << "window " << window;
        EXPECT_EQ(queries_held, window - 1);
        server_write(speed_answer(115200));
        ASSERT_EQ(send("I"), 1u) << "window " << window << ": one answer, one more character";
        const std::string expected = std::string("ABCDEFGH").substr(0, in_flight) + "I";
        EXPECT_TRUE(idle_until([&] { return seen.text == expected; })) << seen.text;
        EXPECT_EQ(send("J"), 0u) << "window " << window;
        fresh();
    }
}

// The server going away (an end of file, or characters it never answers) leaves a silent line,
// told once with the server's name: lines down, the transmitter free, nothing received.
TEST_F(Rfc2217Protocol, LostConnectionLeavesASilentLineToldOnce) {
    struct Case {
        const char* name;
        bool hang_up;  // else the server stops answering
        pc::Time wait;
        const char* note;
    };
    const Case cases[] = {{"end of file", true, PATIENCE, "fake:1: connection lost"},
                          {"no answers", false, 6 * pc::NANOS_PER_SECOND,
                           "fake:1: connection lost (the server has answered nothing for 5 s)"}};
    for (const Case& c : cases) {
        start();
        program(12);
        ASSERT_TRUE(idle_until([&] { return answered >= 9; })) << c.name;
        if (c.hang_up) {
            pc::host_fd_unwatch(server);
            close(server);
            server = -1;
        } else {
            queries_answered = false;
            send("XY");
        }
        ASSERT_TRUE(idle_until([&] { return line->silent(); }, c.wait)) << c.name;
        EXPECT_EQ(port_in(COM1 + MSR) & 0xF0, 0) << c.name;
        EXPECT_EQ(send("after"), 5u) << c.name << ": what is sent goes nowhere, at once";
        const std::vector<std::string> notes = host::host_notes_take();
        EXPECT_EQ(notes, std::vector<std::string>{c.note}) << c.name;
        fresh();
    }
}

// flow=server: with the first character the server is asked for XON/XOFF on its port, and the
// character waits for the answer. Taken, the unanswered characters may reach the window that the
// round trip asks for, bounded by window=N, and an XOFF the server passed on before it took over
// is ended for the program by an XON; refused or not answered, it is told once and the line keeps
// the program's window.
TEST_F(Rfc2217Protocol, ServerFlowControlIsAskedWithTheFirstCharacter) {
    struct Case {
        const char* name;
        uint8_t answer;  // 0: none
        size_t unanswered;
        const char* note;
    };
    const Case cases[] = {
        {"taken", 2, 3, ""},
        {"refused", 1, 2,
         "fake:1: the server refuses XON/XOFF flow control on its port: the program keeps its "
         "own (at most 3 characters in flight)"},
        {"not answered", 0, 2,
         "fake:1: the server does not answer XON/XOFF flow control on its port: the program "
         "keeps its own (at most 3 characters in flight)"},
    };
    for (const Case& c : cases) {
        flow_answer = c.answer;
        before_flow_answer = "\x13";
        start(3, host::Rfc2217Flow::server);
        program(1);
        ASSERT_TRUE(idle_until([&] { return answered >= 9; })) << c.name;
        EXPECT_EQ(seen.count({5, 2}), 0u) << c.name << ": nothing asked before the first character";
        port_out(COM1, 'A');
        ASSERT_TRUE(idle_until([&] { return seen.count({5, 2}) == 1; })) << c.name;
        const pc::Time patience = c.answer == 0 ? 2500 * pc::NANOS_PER_MILLI : PATIENCE;
        ASSERT_TRUE(idle_until([&] { return seen.text == "A"; }, patience)) << c.name;
        const std::string flow = receive_for(20 * pc::NANOS_PER_MILLI);
        EXPECT_EQ(flow, c.answer == 2 ? "\x13\x11" : c.answer == 0 ? "" : "\x13") << c.name;
        // A few characters answered measure the round trip.
        ASSERT_EQ(send("BCD"), 3u) << c.name;
        ASSERT_TRUE(idle_until([&] { return seen.text == "ABCD" && queries_held == 0; }));
        pc::machine_run_for(20 * pc::NANOS_PER_MILLI);
        queries_answered = false;
        const std::string more = "EFGHIJKL";
        EXPECT_EQ(send(more), c.unanswered) << c.name;
        EXPECT_TRUE(idle_until([&] { return seen.text == "ABCD" + more.substr(0, c.unanswered); }))
            << c.name << ": " << seen.text;
        const std::vector<std::string> notes = host::host_notes_take();
        EXPECT_EQ(notes, c.note[0] ? std::vector<std::string>{c.note} : std::vector<std::string>{})
            << c.name;
        fresh();
    }
}

// A server that talks without end never keeps the handshake past its patience: one that
// negotiates options we refuse and never reads our refusals is told it floods; one that sends
// data and reads, that it is no serial server; both within the patience, whatever it sends.
TEST(Rfc2217Handshake, AServerThatTalksWithoutEndIsRefusedInTime) {
    struct Case {
        const char* name;
        std::string words;
        bool drains;
        const char* error;
    };
    const Case cases[] = {
        {"options, never reading", bytes({IAC, DO, ECHO, IAC, WILL, 5, IAC, DO, 24}), false,
         "fake:1: the server floods the negotiation"},
        {"data, reading", "login: ", true, "fake:1: no RFC 2217 serial server"},
        {"options, reading", bytes({IAC, DO, ECHO, IAC, WILL, 5}), true,
         "fake:1: no RFC 2217 serial server"},
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        fcntl(pair[0], F_SETFL, O_NONBLOCK);
        const pid_t child = storm(pair[1], c.words, c.drains);
        close(pair[1]);
        timespec start{}, end{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        std::string error;
        EXPECT_FALSE(host::rfc2217_open(pair[0], FAKE, error)) << c.name;
        clock_gettime(CLOCK_MONOTONIC, &end);
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_LT(end.tv_sec - start.tv_sec, 5) << c.name << ": the handshake's patience is 3 s";
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

// Servers as they are met: one that answers no SET-CONTROL for DTR and RTS (the scripted server
// never does) and sends NOTIFY-MODEMSTATE and NOTIFY-LINESTATE although asked not to, in the
// middle of the data: the line carries both ways as before, and nothing is told.
TEST_F(Rfc2217Protocol, NotificationsNotAskedForAndUnansweredControlsChangeNothing) {
    start();
    program(12);
    ASSERT_TRUE(idle_until([&] { return answered >= 9; }));
    port_out(COM1 + MCR, 0x08);
    port_out(COM1 + MCR, 0x0B);
    const std::string notices = sb({107, 0xB0}) + sb({106, 0x60});
    server_write_cut("ab" + notices + "c" + notices);
    received += receive_for(50 * pc::NANOS_PER_MILLI);
    EXPECT_EQ(received, "abc");
    ASSERT_EQ(send("xyz"), 3u);
    EXPECT_TRUE(idle_until([&] { return seen.text == "xyz"; })) << seen.text;
    EXPECT_TRUE(host::host_notes_take().empty());
}

}  // namespace
