// Command mode on its own: the dialogue bytes, autobauding, and the timing of the answers.
#include <gtest/gtest.h>

#include "line_peer.h"

namespace vmodem_test {
namespace {

std::string shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F)
            out += "\\x" + std::to_string(c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

struct Dialogue {
    const char* name;
    std::vector<const char*> before;  // sent first, answers not looked at
    const char* command;
    const char* answer;
};

const Dialogue DIALOGUES[] = {
    {"plain AT with echo", {}, "AT\r", "AT\r\r\nOK\r\n"},
    {"lower case", {}, "at\r", "at\r\r\nOK\r\n"},
    {"factory set-up", {}, "AT&FQ0E1\r", "AT&FQ0E1\r\r\nOK\r\n"},
    {"version", {}, "ATI3\r", "ATI3\r\r\nV1.210-V34_DS\r\n\r\nOK\r\n"},
    {"maker", {}, "ATI4\r", "ATI4\r\r\nTarvenix Technologies V.34 Data/Fax Modem\r\n\r\nOK\r\n"},
    {"both information texts",
     {},
     "ATI3I4\r",
     "ATI3I4\r\r\nV1.210-V34_DS\r\n\r\nTarvenix Technologies V.34 Data/Fax Modem\r\n\r\nOK\r\n"},
    {"echo off is still echoed itself", {}, "ATE0\r", "ATE0\r\r\nOK\r\n"},
    {"no echo after E0", {"ATE0\r"}, "AT\r", "\r\nOK\r\n"},
    {"E without digit is E0", {"ATE\r"}, "AT\r", "\r\nOK\r\n"},
    {"no result code after Q1", {"ATQ1\r"}, "AT\r", "AT\r"},
    {"information text without result code", {"ATQ1\r"}, "ATI3\r", "ATI3\r\r\nV1.210-V34_DS\r\n"},
    {"AT&F turns echo and result codes on", {"ATE0Q1\r"}, "AT&F\r", "\r\nOK\r\n"},
    {"after AT&F both are on", {"ATE0Q1\r", "AT&F\r"}, "AT\r", "AT\r\r\nOK\r\n"},
    {"set-up from E0 Q1", {"ATE0Q1\r"}, "AT&FQ0E1\r", "\r\nOK\r\n"},
    {"ATZ restores the profile", {"ATE0\r", "ATZ\r"}, "AT\r", "AT\r\r\nOK\r\n"},
    {"blanks are skipped", {}, "AT E1 Q0\r", "AT E1 Q0\r\r\nOK\r\n"},
    {"backspace takes back a character",
     {},
     "ATX\bI3\r",
     "ATX\bI3\r\r\nV1.210-V34_DS\r\n\r\nOK\r\n"},
    {"unknown command", {}, "ATX\r", "ATX\r\r\nERROR\r\n"},
    {"other information request", {}, "ATI0\r", "ATI0\r\r\nERROR\r\n"},
    {"E2", {}, "ATE2\r", "ATE2\r\r\nERROR\r\n"},
    {"text before the error stays", {}, "ATI3X\r", "ATI3X\r\r\nV1.210-V34_DS\r\n\r\nERROR\r\n"},
    {"ERROR with Q1 is silent", {"ATQ1\r"}, "ATX\r", "ATX\r"},
    {"resident download on a serial modem", {}, "AT**1\r", "AT**1\r\r\nERROR\r\n"},
    {"download with a trailing command", {}, "AT**X\r", "AT**X\r\r\nERROR\r\n"},
    {"a line without AT is only echoed", {}, "XYZ\r", "XYZ\r"},
};

TEST(CommandMode, DialogueTable) {
    for (const Dialogue& row : DIALOGUES) {
        vmodem::VirtualModem modem;
        LinePeer peer(modem);
        for (const char* text : row.before)
            peer.exchange(text);
        EXPECT_EQ(shown(peer.exchange(row.command)), shown(row.answer)) << row.name;
    }
}

TEST(CommandMode, OverLongLineIsAnError) {
    vmodem::VirtualModem modem;
    LinePeer peer(modem);
    std::string line = "AT" + std::string(100, 'E') + "\r";
    EXPECT_EQ(peer.exchange(line), line + "\r\nERROR\r\n");
    EXPECT_EQ(peer.exchange("AT\r"), "AT\r\r\nOK\r\n");
}

TEST(CommandMode, ConfiguredTextsAnswerTheInformationRequests) {
    vmodem::ModemConfig config;
    config.version = "V1.000-V34_DP";
    config.maker = "Brellwick Systems 33.6 Fax Modem";
    vmodem::VirtualModem modem(config);
    LinePeer peer(modem);
    EXPECT_EQ(peer.exchange("ATI3\r"), "ATI3\r\r\nV1.000-V34_DP\r\n\r\nOK\r\n");
    EXPECT_EQ(peer.exchange("ATI4\r"), "ATI4\r\r\nBrellwick Systems 33.6 Fax Modem\r\n\r\nOK\r\n");
}

struct Autobaud {
    uint32_t max_speed;
    uint32_t speed;
    bool answers;
};

TEST(CommandMode, AutobaudsUpToItsMaximum) {
    const Autobaud rows[] = {
        {57600, 9600, true},    {57600, 19200, true},  {57600, 38400, true}, {57600, 57600, true},
        {57600, 115200, false}, {38400, 57600, false}, {38400, 38400, true}, {9600, 19200, false},
        {9600, 9600, true},     {57600, 2400, true},
    };
    for (const Autobaud& row : rows) {
        vmodem::ModemConfig config;
        config.max_speed = row.max_speed;
        vmodem::VirtualModem modem(config);
        LinePeer peer(modem, row.speed);
        std::string answer = peer.exchange("AT\r");
        EXPECT_EQ(answer, row.answers ? "AT\r\r\nOK\r\n" : "")
            << "max " << row.max_speed << " at " << row.speed;
        // Nothing at all on the line at another speed either.
        if (!row.answers) {
            EXPECT_TRUE(peer.got().empty());
        }
        for (const Got& got : peer.got())
            EXPECT_EQ(got.format.speed, row.speed);
    }
}

TEST(CommandMode, FollowsTheSpeedFromCommandToCommand) {
    vmodem::VirtualModem modem;
    LinePeer peer(modem, 57600);
    EXPECT_EQ(peer.exchange("AT\r"), "AT\r\r\nOK\r\n");
    peer.set_speed(38400);
    EXPECT_EQ(peer.exchange("AT\r"), "AT\r\r\nOK\r\n");
    EXPECT_EQ(modem.line_format().speed, 38400u);
    peer.set_speed(115200);
    EXPECT_EQ(peer.exchange("AT\r"), "");
    // Still at 38400 after what it could not hear.
    EXPECT_EQ(modem.line_format().speed, 38400u);
    peer.set_speed(19200);
    EXPECT_EQ(peer.exchange("ATI3\r"), "ATI3\r\r\nV1.210-V34_DS\r\n\r\nOK\r\n");
}

TEST(CommandMode, SpeedChangeInsideALineLosesIt) {
    vmodem::VirtualModem modem;
    LinePeer peer(modem, 9600);
    peer.send("ATI");
    peer.set_speed(38400);
    // "3\r" at the new speed: no "A" to autobaud on, so nothing is heard or answered.
    EXPECT_EQ(peer.exchange("3\r"), "");
    EXPECT_EQ(peer.exchange("AT\r"), "AT\r\r\nOK\r\n");
}

TEST(CommandMode, AnswersArePacedAtTheCharacterTime) {
    vmodem::ModemConfig config;
    config.answer_time = 10 * NANOS_PER_MILLI;
    vmodem::VirtualModem modem(config);
    LinePeer peer(modem, 9600);
    const Time character = peer.character_time();  // 10 bits at 9600: 1041667 ns
    ASSERT_EQ(character, 1041667u);
    peer.send("AT\r");
    const Time cr_at = peer.now();
    peer.wait(NANOS_PER_SECOND);
    const auto& got = peer.got();
    ASSERT_EQ(got.size(), 9u);
    // The echo of each character goes out as it arrives; the CR's echo ends one character later.
    EXPECT_EQ(got[2].at, cr_at + character);
    // The answer begins after the answer time, one byte per character time.
    EXPECT_EQ(got[3].at, cr_at + config.answer_time + character);
    for (size_t i = 4; i < got.size(); ++i)
        EXPECT_EQ(got[i].at - got[i - 1].at, character);
}

TEST(CommandMode, TheOtherEndsXoffHoldsTheAnswer) {
    vmodem::VirtualModem modem;
    LinePeer peer(modem, 9600);
    peer.send("ATI4\r");
    peer.wait(20 * NANOS_PER_MILLI);
    size_t before = peer.got().size();
    peer.send("\x13");
    peer.wait(NANOS_PER_SECOND);
    // At most the byte on the wire finishes after the XOFF.
    EXPECT_LE(peer.got().size(), before + 2);
    EXPECT_LT(peer.text().size(), std::string("ATI4\r\r\nTarvenix").size() + 20);
    peer.send("\x11");
    peer.wait(NANOS_PER_SECOND);
    EXPECT_EQ(peer.text(), "ATI4\r\r\nTarvenix Technologies V.34 Data/Fax Modem\r\n\r\nOK\r\n");
}

}  // namespace
}  // namespace vmodem_test
