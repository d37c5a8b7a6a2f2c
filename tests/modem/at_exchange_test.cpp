// The AT command exchange on the virtual-time machine against scripted peers on COM1 at 9600:
// the collection rules, the final result codes, the send budgets under a held XOFF, the text wait,
// the probe and the factory set-up.
#include "modem/at_exchange.h"

#include <gtest/gtest.h>

#include <cstring>

#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "support/line_harness.h"

using line_harness::character_time;
using line_harness::data_pattern;
using line_harness::idle_for;
using line_harness::idle_until;
using line_harness::read_pending;
using line_harness::ScriptedPeer;
using line_harness::TICK;
using line_harness::tick_edge;

namespace {

// Plays a modem's side of the serial line with a scripted peer and checks the AT command exchange
// against it in virtual time. The fixture brings up the machine, the peer, the tick service and
// the open line in that order, since the exchanges need ticks for their timeouts and a line to
// send on. Commands go out through command_buffer, and answers pass from the receive ring into
// reply_buffer, where a final code is looked for and cut off. The tests check return values, both
// buffers, what remains in the ring, what the peer received, and the exact number of ticks used.
class AtExchange : public ::testing::Test {
  protected:
    void SetUp() override {
        line_harness::machine_start();
        peer = std::make_unique<ScriptedPeer>(1);
        interrupts_enable();
        ASSERT_EQ(tick_service_start(), 1);
        // The standard port and interrupt of COM1, where the peer sits. line_open takes no
        // arguments, so both must be set before it.
        line_address = 0x3F8;
        line_irq = 4;
        ASSERT_EQ(line_open(), 1);
    }

    // Ticks taken by body, started on a tick edge, counted by the tick service.
    uint32_t ticks_of(const std::function<void()>& body) {
        // Starting on an edge makes the first tick a whole one. Without this a wait could count
        // one tick more or less from run to run, and the exact budgets below could not be tested.
        tick_edge();
        uint32_t start = tick_count_get();
        body();
        return tick_count_get() - start;
    }

    // Owned by the fixture, so it outlives the callbacks that capture this and send through it
    // during a test.
    std::unique_ptr<ScriptedPeer> peer;
};

// ---- collection and final result codes

struct ReplyCase {
    const char* name;
    std::string answer;     // what the peer sends after the command's CR
    int collected;          // at_collect_reply's result
    int final_code;         // at_reply_final's result
    std::string after_cut;  // reply_buffer afterwards
    std::string left;       // what stays in the ring
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

// AtExchange is already a Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class Collection : public AtExchange, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Collection, StopsAtTheByteThatCompletesAFinalCode) {
    const ReplyCase& c = GetParam();
    // The peer answers when it sees the carriage return, the end of the command.
    peer->answer("\r", c.answer);
    ASSERT_EQ(at_send_command("AT\r"), 1);
    // The count is taken before at_reply_final shortens the buffer. For "AT\r\r\nOK\r\n" it is 9,
    // and cutting the six bytes of the final code leaves "AT\r".
    EXPECT_EQ(at_collect_reply(36), c.collected) << reply_buffer;
    EXPECT_EQ(at_reply_final(), c.final_code);
    EXPECT_EQ(std::string(reply_buffer), c.after_cut);
    // Gives the rest of the answer time to arrive, so that the ring holds whatever the collection
    // did not take.
    idle_for(static_cast<pc::Time>(c.answer.size() + 2) * character_time(9600));
    EXPECT_EQ(read_pending(), c.left);
}

// 505 bytes and the six of "\r\nOK\r\n" make exactly 511, the most one collection takes. The nine
// of "\r\nERROR\r\n" do not fit: six are collected and "R\r\n" stays in the ring.
const std::string FILLER = data_pattern(505);

// A final code needs its line ends on both sides, so a bare "OK\r\n" is collected but yields 0.
// Bytes behind a complete code are left in the ring for the next reader. In the 600-byte case the
// remainder is the 89 bytes of the pattern from offset 511 on.
INSTANTIATE_TEST_SUITE_P(
    Replies, Collection,
    ::testing::Values(ReplyCase{"echo_then_ok", "AT\r\r\nOK\r\n", 9, 1, "AT\r", ""},
                      ReplyCase{"error_alone", "\r\nERROR\r\n", 9, 1, "", ""},
                      ReplyCase{"ok_then_more", "\r\nOK\r\nRING\r\n", 6, 1, "", "RING\r\n"},
                      ReplyCase{"error_then_more", "AT\r\r\nERROR\r\nxyz", 12, 1, "AT\r", "xyz"},
                      ReplyCase{"information_text", "ATI3\r\r\nV1.210-V34_DS\r\n\r\nOK\r\n", 28, 1,
                                "ATI3\r\r\nV1.210-V34_DS\r\n", ""},
                      ReplyCase{"ok_without_leading_line_end", "OK\r\n", 4, 0, "OK\r\n", ""},
                      ReplyCase{"no_final_code", "garbage", 7, 0, "garbage", ""},
                      ReplyCase{"final_code_at_the_limit", FILLER + "\r\nOK\r\n", 511, 1, FILLER,
                                ""},
                      ReplyCase{"limit_without_final_code", data_pattern(600), 511, 0,
                                data_pattern(511), data_pattern(89, 511)},
                      ReplyCase{"limit_cuts_a_final_code", FILLER + "\r\nERROR\r\n", 511, 0,
                                FILLER + "\r\nERRO", "R\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtExchange, CollectionEndsAtTheFinalCodeNotAtItsTicks) {
    peer->answer("AT\r", "AT\r\r\nOK\r\n");
    ASSERT_EQ(at_send_command("AT\r"), 1);
    // Nine characters at 9600 take about 10 ms, well within a tick; the 1 allows for crossing an
    // edge.
    EXPECT_LE(ticks_of([] { EXPECT_EQ(at_collect_reply(36), 9); }), 1u);
}

TEST_F(AtExchange, SilenceCollectsNothingForTheWholeTime) {
    uint32_t took = ticks_of([] { EXPECT_EQ(at_collect_reply(36), 0); });
    EXPECT_EQ(took, 36u);
    // Looking for a final code in an empty buffer is allowed and finds none.
    EXPECT_EQ(at_reply_final(), 0);
    EXPECT_EQ(reply_buffer[0], 0);
}

TEST_F(AtExchange, BytesAlreadyWaitingBecomePartOfTheReply) {
    peer->send("junk");
    ASSERT_TRUE(idle_until([] { return line_pending() == 4; }));
    peer->answer("AT\r", "\r\nOK\r\n");
    ASSERT_EQ(at_send_command("AT\r"), 1);
    // Sending a command does not empty the ring, so the four old bytes come first: 4 + 6 = 10. A
    // caller that wants a clean reply has to drain the line beforehand.
    EXPECT_EQ(at_collect_reply(36), 10);
    EXPECT_EQ(at_reply_final(), 1);
    EXPECT_STREQ(reply_buffer, "junk");
}

TEST_F(AtExchange, EachCollectionStartsFromAZeroedBuffer) {
    peer->answer("1\r", "\r\nERROR\r\n");
    peer->answer("2\r", "OK");
    ASSERT_EQ(at_send_command("AT1\r"), 1);
    ASSERT_EQ(at_collect_reply(36), 9);
    ASSERT_EQ(at_send_command("AT2\r"), 1);
    // "OK" without line ends is no final code, so this collection runs its full 18 ticks.
    EXPECT_EQ(at_collect_reply(18), 2);
    // Compares past the end of the text: a string compare would stop at the first zero and miss
    // remains of the longer ERROR reply.
    EXPECT_EQ(std::memcmp(reply_buffer, "OK\0\0\0\0\0\0\0\0", 10), 0);
}

// ---- sending

TEST_F(AtExchange, CommandIsKeptAndResentUnchangedWithoutAText) {
    ASSERT_EQ(at_send_command("ATI4\r"), 1);
    EXPECT_STREQ(command_buffer, "ATI4\r");
    // Writes straight into the buffer, as a caller may that builds its command in place; the call
    // without a text then sends the buffer as it stands.
    std::strcpy(command_buffer, "S30900000000FF\r");
    ASSERT_EQ(at_send_command(), 1);
    // Lets characters still on the wire reach the peer before its record is read.
    idle_for(4 * character_time(9600));
    EXPECT_EQ(peer->sent_text(), "ATI4\rS30900000000FF\r");
    EXPECT_STREQ(command_buffer, "S30900000000FF\r");
}

TEST_F(AtExchange, SendTextLeavesTheCommandBufferAlone) {
    ASSERT_EQ(at_send_command("AT\r"), 1);
    ASSERT_EQ(at_send_text("S7050000000FA\r\n"), 1);
    idle_for(4 * character_time(9600));
    EXPECT_EQ(peer->sent_text(), "AT\rS7050000000FA\r\n");
    // The text does not pass through command_buffer, so a resend after it would still repeat
    // "AT\r".
    EXPECT_STREQ(command_buffer, "AT\r");
}

TEST_F(AtExchange, OverlongCommandIsCutToTheBuffer) {
    std::string text(600, 'A');
    // The cut is not reported: the call returns 1 although 89 of the 600 characters are dropped.
    // 511 characters and the closing zero fill the buffer.
    ASSERT_EQ(at_send_command(text.c_str()), 1);
    EXPECT_EQ(std::strlen(command_buffer), 511u);
    idle_for(4 * character_time(9600));
    EXPECT_EQ(peer->sent_text(), std::string(511, 'A'));
}

struct HeldCase {
    const char* name;
    bool command;  // at_send_command, else at_send_text
    uint32_t budget;
    friend void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }
};

class HeldXoff : public AtExchange, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldXoff, SendGivesUpWhenItsBudgetRunsOut) {
    const HeldCase& c = GetParam();
    peer->send("\x13");
    // The XOFF must have been taken in before the send starts, or the first characters would slip
    // out.
    ASSERT_TRUE(idle_until([] { return line_xoff_count(0) == 1; }));
    int result = 0;
    uint32_t took = ticks_of(
        [&] { result = c.command ? at_send_command("AT&FQ0E1\r") : at_send_text("S3...\r\n"); });
    EXPECT_EQ(result, -1);
    // A held send blocks its caller for the whole budget, then returns -1.
    EXPECT_EQ(took, c.budget);
    idle_for(4 * character_time(9600));
    EXPECT_EQ(peer->sent_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Budgets, HeldXoff,
                         ::testing::Values(HeldCase{"command_36_ticks", true, 36},
                                           HeldCase{"text_144_ticks", false, 144}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two holds of 20 ticks: each alone is within 36 ticks, the command as a whole is not.
TEST_F(AtExchange, BudgetIsForTheWholeCommandNotPerCharacter) {
    peer->send("\x13");
    ASSERT_TRUE(idle_until([] { return line_xoff_count(0) == 1; }));
    uint32_t took = ticks_of([this] {
        // ticks_of has just waited for an edge, so these times line up with the ticks it counts.
        pc::Time start = pc::now();
        peer->send_at(start + 20 * TICK, "\x11");
        // While the first byte is on the wire: the second is already let through and waits for
        // the transmitter, the third is held.
        peer->send_at(start + 20 * TICK + character_time(9600) / 2, "\x13");
        // Comes four ticks after the budget has run out. If the budget restarted with each
        // character, the send would still be waiting here and would succeed.
        peer->send_at(start + 40 * TICK, "\x11");
        EXPECT_EQ(at_send_command("AT\r"), -1);
    });
    EXPECT_EQ(took, 36u);
    // The first two characters got out between the holds; the carriage return was held back.
    EXPECT_EQ(peer->sent_text(), "AT");
}

TEST_F(AtExchange, XoffPartWayLeavesWhatWasSentSent) {
    peer->on_transmit = [this](uint8_t byte) {
        // The XOFF itself needs time on the wire, during which the sender may load another
        // character.
        if (byte == '&') peer->send("\x13");
    };
    EXPECT_EQ(at_send_command("AT&FQ0E1\r"), -1);
    idle_for(4 * character_time(9600));
    std::string sent = peer->sent_text();
    // The byte already in the transmitter when the XOFF came in goes out too.
    EXPECT_TRUE(sent == "AT&" || sent == "AT&F") << sent;
}

TEST_F(AtExchange, XonWithinTheBudgetLetsTheCommandFinish) {
    peer->send("\x13");
    ASSERT_TRUE(idle_until([] { return line_xoff_count(0) == 1; }));
    // 20 ticks is inside the 36 of a command, so the hold costs time but no characters.
    peer->send_at(pc::now() + 20 * TICK, "\x11");
    EXPECT_EQ(at_send_command("ATI3\r"), 1);
    idle_for(4 * character_time(9600));
    EXPECT_EQ(peer->sent_text(), "ATI3\r");
}

// ---- waiting for a text

TEST_F(AtExchange, TextArrivingInPiecesIsFoundWhenItsLastPieceIsStored) {
    pc::Time start = pc::now();
    peer->send_at(start + 3 * TICK, "\r\nDOWN");
    peer->send_at(start + 9 * TICK, "LOAD\r\n-more-");
    EXPECT_EQ(at_wait_for_text(36, "DOWNLOAD"), 1);
    pc::Time found_at = pc::now() - start;
    EXPECT_GT(found_at, 9 * TICK);
    // The four characters of "LOAD" must arrive first; six character times leave two to spare.
    EXPECT_LT(found_at, 9 * TICK + 6 * character_time(9600));
    // The search runs as bytes are stored and stops at the last one of the text, so what follows
    // stays in the ring.
    EXPECT_STREQ(reply_buffer, "\r\nDOWNLOAD");
    idle_for(16 * character_time(9600));
    EXPECT_EQ(read_pending(), "\r\n-more-");
}

TEST_F(AtExchange, TextAfterAZeroByteIsStillFound) {
    // The length is given because a plain literal would end at its first zero byte. The search
    // must go by the number of bytes collected, not by string length.
    peer->send(std::string("\0\0go", 4));
    EXPECT_EQ(at_wait_for_text(18, "go"), 1);
}

TEST_F(AtExchange, TextNeverArrivingTimesOut) {
    peer->send("\r\nDOWN");
    uint32_t took = ticks_of([] { EXPECT_EQ(at_wait_for_text(18, "DOWNLOAD"), 0); });
    EXPECT_EQ(took, 18u);
    // After a timeout the partial text remains in the buffer for the caller to look at.
    EXPECT_STREQ(reply_buffer, "\r\nDOWN");
}

TEST_F(AtExchange, TextWaitGivesUpAtTheLimit) {
    peer->send(data_pattern(600));
    // 600 characters take some 11 ticks, so the full buffer ends this wait long before its 180
    // ticks. -1 tells that apart from the 0 of a timeout.
    EXPECT_EQ(at_wait_for_text(180, "DOWNLOAD"), -1);
    EXPECT_EQ(std::strlen(reply_buffer), 511u);
}

// ---- the fixed exchanges

TEST_F(AtExchange, ProbeWithoutAModemTakesNinetyTicks) {
    uint32_t took = ticks_of([] { EXPECT_EQ(at_probe(90), 0); });
    // The limit passed in is used up in full, and the command is sent once, with no retry.
    EXPECT_EQ(took, 90u);
    EXPECT_EQ(peer->sent_text(), "AT\r");
}

struct ProbeCase {
    const char* name;
    std::string answer;
    int result;
    friend void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }
};

class Probe : public AtExchange, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, NeedsAFinalCodeForAnAnswer) {
    // ERROR counts as an answer too, since it proves a modem is there. An echo alone does not, so
    // that case waits out its 18 ticks.
    peer->answer("AT\r", GetParam().answer);
    EXPECT_EQ(at_probe(18), GetParam().result);
    EXPECT_EQ(peer->sent_text(), "AT\r");
}

INSTANTIATE_TEST_SUITE_P(Answers, Probe,
                         ::testing::Values(ProbeCase{"ok", "AT\r\r\nOK\r\n", 1},
                                           ProbeCase{"error", "\r\nERROR\r\n", 1},
                                           ProbeCase{"echo_only", "AT\r", 0},
                                           ProbeCase{"ok_without_line_ends", "OK", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtExchange, ProbeHeldByXoffReportsTheSendFailure) {
    peer->send("\x13");
    ASSERT_TRUE(idle_until([] { return line_xoff_count(0) == 1; }));
    uint32_t took = ticks_of([] { EXPECT_EQ(at_probe(90), -1); });
    // The send fails on its own budget of 36 ticks, so the 90 for the answer are not spent.
    EXPECT_EQ(took, 36u);
}

TEST_F(AtExchange, FactoryInitTakesInWhatFollowsTheAnswer) {
    peer->answer("AT&FQ0E1\r", "AT&FQ0E1\r\r\nOK\r\n");
    peer->on_transmit = [this](uint8_t byte) {
        // Five ticks is long after the OK has come in, so this text falls outside the answer
        // proper.
        if (byte == '\r') peer->send_at(pc::now() + 5 * TICK, "\r\nlate\r\n");
    };
    uint32_t took = ticks_of([] { EXPECT_EQ(modem_factory_init(), 1); });
    // The later collection zeroes the buffer, so after a successful set-up it holds the late text
    // and no longer the OK.
    EXPECT_STREQ(reply_buffer, "\r\nlate\r\n");
    // Command and answer together are over within the first tick; the 18 are spent collecting what
    // follows, and the late text does not shorten them.
    EXPECT_EQ(took, 18u);
    EXPECT_EQ(peer->sent_text(), "AT&FQ0E1\r");
    // Nothing is left in the ring to get mixed into the reply to the next command.
    EXPECT_EQ(line_pending(), 0);
}

TEST_F(AtExchange, FactoryInitCountsErrorAsAnAnswer) {
    peer->answer("\r", "AT&FQ0E1\r\r\nERROR\r\n");
    EXPECT_EQ(modem_factory_init(), 1);
}

TEST_F(AtExchange, FactoryInitWithoutAModemFailsAfterFiftyFourTicks) {
    uint32_t took = ticks_of([] { EXPECT_EQ(modem_factory_init(), 0); });
    // About three seconds at 55 ms a tick, during which the caller is blocked.
    EXPECT_EQ(took, 54u);
}

}  // namespace
