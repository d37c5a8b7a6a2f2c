// The Telnet reader across any cut of its stream, and the address of a serial server as the
// option --comN=rfc2217://HOST:PORT gives it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/rfc2217_line.h"
#include "host/telnet_stream.h"
#include "support/telnet_script.h"

namespace {

using namespace test_support::telnet;

// The reader keeps its place across any cut: the stream fed whole and fed a byte at a time
// gives the same data, options and subnegotiations, IAC IAC as a data byte 255, and CR NUL as
// CR where the peer does not send in BINARY.
TEST(TelnetReader, StreamCutAtEveryByteReadsAsWhole) {
    std::string stream = "ab" + bytes({IAC, IAC}) + "c" + bytes({IAC, WILL, BINARY}) +
                         sb({101, 0, 0, IAC, 0}) + "\r" + bytes({0}) + "d" +
                         bytes({IAC, 241, IAC, DONT, ECHO}) + "\r\n";
    Seen whole, cut;
    host::TelnetReader one, other;
    one.feed(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), whole);
    for (char c : stream)
        other.feed(reinterpret_cast<const uint8_t*>(&c), 1, cut);
    EXPECT_EQ(whole.text,
              "ab\xff"
              "c\rd\r\n");
    EXPECT_EQ(cut.text, whole.text);
    EXPECT_EQ(cut.options, whole.options);
    ASSERT_EQ(whole.commands.size(), 1u);
    EXPECT_EQ(whole.commands[0], (std::vector<uint8_t>{101, 0, 0, IAC, 0}));
    EXPECT_EQ(cut.commands, whole.commands);
    EXPECT_EQ(whole.options,
              (std::vector<std::pair<uint8_t, uint8_t>>{{WILL, BINARY}, {DONT, ECHO}}));
    Seen binary;
    host::TelnetReader reader;
    reader.binary_set(true);
    const std::string raw = std::string("\r") + '\0';
    reader.feed(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(), binary);
    EXPECT_EQ(binary.text, raw) << "in BINARY a NUL after CR is data";
}

TEST(Rfc2217Address, ValuesAreCheckedWithTheirReason) {
    struct Case {
        const char* value;
        const char* host;  // nullptr: refused
        const char* port;
        int window;
        host::Rfc2217Flow flow;
        const char* error;
    };
    const Case cases[] = {
        {"rfc2217://127.0.0.1:2217", "127.0.0.1", "2217", 0, host::RFC2217_FLOW, ""},
        {"rfc2217://rack7.lan:4001,window=5", "rack7.lan", "4001", 5, host::RFC2217_FLOW, ""},
        {"rfc2217://[::1]:4001", "::1", "4001", 0, host::RFC2217_FLOW, ""},
        {"rfc2217://h:1,flow=program", "h", "1", 0, host::Rfc2217Flow::program, ""},
        {"rfc2217://h:1,window=80,flow=server", "h", "1", 80, host::Rfc2217Flow::server, ""},
        {"rfc2217://h:1,flow=program,window=3", "h", "1", 3, host::Rfc2217Flow::program, ""},
        {"rfc2217://127.0.0.1", nullptr, "", 0, {}, "needs the form rfc2217://HOST:PORT"},
        {"rfc2217://:4001", nullptr, "", 0, {}, "needs the form rfc2217://HOST:PORT"},
        {"rfc2217:127.0.0.1:4001", nullptr, "", 0, {}, "needs the form rfc2217://HOST:PORT"},
        {"rfc2217://h:0", nullptr, "", 0, {}, "h:0: the port must be a number from 1 to 65535"},
        {"rfc2217://h:70000", nullptr, "", 0, {}, "the port must be a number from 1 to 65535"},
        {"rfc2217://h:1,window=1", nullptr, "", 0, {}, "window=1: the settings of a serial"},
        {"rfc2217://h:1,window=81", nullptr, "", 0, {}, "window=81: the settings of a serial"},
        {"rfc2217://h:1,speed=3", nullptr, "", 0, {}, "speed=3: the settings of a serial server"},
        {"rfc2217://h:1,flow=both", nullptr, "", 0, {}, "flow=both: the settings of a serial"},
    };
    for (const Case& c : cases) {
        host::Rfc2217Address address;
        std::string error;
        const bool taken = host::rfc2217_address_parse(c.value, address, error);
        EXPECT_EQ(taken, c.host != nullptr) << c.value << ": " << error;
        if (c.host != nullptr) {
            EXPECT_EQ(address.host, c.host) << c.value;
            EXPECT_EQ(address.port, c.port) << c.value;
            EXPECT_EQ(address.window, c.window) << c.value;
            EXPECT_EQ(address.flow, c.flow) << c.value;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.value << ": " << error;
        }
    }
}

}  // namespace
