// Finding and identifying the modem, on the virtual-time machine: the ATI3 and ATI4 answers as
// tables against a scripted peer, the speed choice, and the search with its order, its costs in
// ticks and its keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "modem/at_exchange.h"
#include "modem/modem_discovery.h"
#include "pc/bus.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "support/discovery_harness.h"
#include "support/line_harness.h"
#include "support/screen_harness.h"

using line_harness::ScriptedPeer;
using test_support::TappedModem;
namespace keys = test_support::keys;

namespace {

// Runs body as the program on a fresh machine, after attach has put the peers behind the ports.
void run_program_body(const pc::MachineOptions& options, const std::function<void()>& attach,
                      const std::function<void()>& body) {
    test_support::dialogue_machine_start(options);
    attach();
    test_support::dialogue_run(body);
}

// A peer on COM1 that echoes command and answers it with reply, as a modem with echo on.
std::unique_ptr<ScriptedPeer> peer_answering(const std::string& command, const std::string& reply) {
    auto peer = std::make_unique<ScriptedPeer>(1);
    peer->answer(command + "\r", command + "\r" + reply);
    return peer;
}

// The line opened at COM1 as the search or the port check would leave it.
void open_com1() {
    line_address = 0x3F8;
    line_irq = 4;
    ASSERT_EQ(line_open(), 1);
}

// ---- Identification

struct IdentifyCase {
    const char* name;
    const char* answer;  // what follows the echo of "ATI3\r"
    int result;
    const char* version;  // nullptr: not looked at
    ModemFamily family;
    int early;
};

void PrintTo(const IdentifyCase& row, std::ostream* out) {
    *out << row.name;
}

// Before each identification the results hold a serial modem's and early_parallel_firmware 0, so
// that each row shows what the identification changed.
const IdentifyCase IDENTIFY_CASES[] = {
    {"early_parallel_1000", "\r\nV1.000-V34_DP\r\n\r\nOK\r\n", 1, "V1.000-V34_DP", FAMILY_PARALLEL,
     1},
    {"early_parallel_0870", "\r\nV0.870-V34_DP\r\n\r\nOK\r\n", 1, "V0.870-V34_DP", FAMILY_PARALLEL,
     1},
    {"later_parallel", "\r\nV1.001-V34_DP\r\n\r\nOK\r\n", 1, "V1.001-V34_DP", FAMILY_PARALLEL, 2},
    {"early_text_in_other_case", "\r\nv1.000-v34_DP\r\n\r\nOK\r\n", 1, "v1.000-v34_DP",
     FAMILY_PARALLEL, 2},
    {"early_text_longer", "\r\nV1.000-V34_DPX\r\n\r\nOK\r\n", 1, "V1.000-V34_DPX", FAMILY_PARALLEL,
     2},
    {"serial", "\r\nV1.210-V34_DS\r\n\r\nOK\r\n", 1, "V1.210-V34_DS", FAMILY_SERIAL, 2},
    {"both_markers_count_as_serial", "\r\nV1.000-V34_DP_DS\r\n\r\nOK\r\n", 1, "V1.000-V34_DP_DS",
     FAMILY_SERIAL, 2},
    {"trailing_words_dropped", "\r\nV1.000-V34_DP Rev 3\r\n\r\nOK\r\n", 1, "V1.000-V34_DP",
     FAMILY_PARALLEL, 1},
    {"byte_above_7e_ends_the_word", "\r\nV1.210-V34_DS\xB0_DP\r\n\r\nOK\r\n", 1, "V1.210-V34_DS",
     FAMILY_SERIAL, 2},
    {"error_only_is_no_family", "\r\nERROR\r\n", 2, nullptr, FAMILY_PARALLEL, 0},
    {"version_without_family", "\r\nV2.000-V34\r\n\r\nOK\r\n", 2, "V2.000-V34", FAMILY_PARALLEL, 0},
    {"no_final_result_code", "\r\nV1.210-V34_DS\r\n", 0, nullptr, FAMILY_PARALLEL, 0},
};

class Identify : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(Identify, SetsTheResultsFromTheAtI3Answer) {
    const IdentifyCase& row = GetParam();
    std::unique_ptr<ScriptedPeer> peer;
    run_program_body(
        {}, [&] { peer = peer_answering("ATI3", row.answer); },
        [&] {
            open_com1();
            modem_family = FAMILY_SERIAL;
            EXPECT_EQ(modem_identify(), row.result) << row.answer;
            if (row.version != nullptr) {
                EXPECT_STREQ(firmware_version, row.version);
            }
            EXPECT_EQ(modem_family, row.family);
            EXPECT_EQ(early_parallel_firmware, row.early);
        });
    EXPECT_EQ(peer->sent_text(), "ATI3\r");
}

INSTANTIATE_TEST_SUITE_P(AtI3Answers, Identify, ::testing::ValuesIn(IDENTIFY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// An answer without a family leaves early_parallel_firmware as the identification before set it.
TEST(IdentifyAgain, WithoutFamilyKeepsTheEarlierLoaderChoice) {
    std::unique_ptr<ScriptedPeer> peer;
    const std::string answers[] = {"ATI3\r\r\nV1.000-V34_DP\r\n\r\nOK\r\n",
                                   "ATI3\r\r\nV2.000\r\n\r\nOK\r\n"};
    int asked = 0;
    run_program_body(
        {},
        [&] {
            peer = std::make_unique<ScriptedPeer>(1);
            peer->on_transmit = [&](uint8_t byte) {
                if (byte == '\r' && asked < 2) peer->send(answers[asked++]);
            };
        },
        [&] {
            open_com1();
            ASSERT_EQ(modem_identify(), 1);
            EXPECT_EQ(modem_identify(), 2);
            EXPECT_EQ(early_parallel_firmware, 1);
            EXPECT_EQ(modem_family, FAMILY_PARALLEL);
        });
}

// ---- Make query

struct MakeCase {
    const char* name;
    std::string answer;  // what follows the echo of "ATI4\r"; "%M" stands for the maker's word
    int result;
};

void PrintTo(const MakeCase& row, std::ostream* out) {
    *out << row.name;
}

std::string with_maker(std::string text, bool lower = false) {
    std::string maker = maker_identification;
    if (lower) {
        for (char& c : maker)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (size_t at = text.find("%M"); at != std::string::npos; at = text.find("%M", at))
        text.replace(at, 2, maker);
    return text;
}

std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text.append("w").append(std::to_string(i)).append(" ");
    return text;
}

// The echo "ATI4" is the answer's first word, so 30 more words put the maker's at word 32 and 31
// more at word 33.
const MakeCase MAKE_CASES[] = {
    {"maker_first", "\r\n%M Technologies V.34 Data/Fax Modem\r\n\r\nOK\r\n", 1},
    {"maker_later_after_tab", "\r\nV.34\tModem\t%M\r\n\r\nOK\r\n", 1},
    {"word_beginning_with_maker", "\r\n%Mcom V.34\r\n\r\nOK\r\n", 1},
    {"maker_inside_a_word", "\r\nBy-%M V.34\r\n\r\nOK\r\n", 0},
    {"other_maker", "\r\nHalvorsen Digital V.34 Modem\r\n\r\nOK\r\n", 0},
    {"maker_as_word_32", "\r\n" + words(30) + "%M\r\n\r\nOK\r\n", 1},
    {"maker_as_word_33", "\r\n" + words(31) + "%M\r\n\r\nOK\r\n", 0},
    {"error", "\r\nERROR\r\n", 0},
    {"no_final_result_code", "\r\n%M Technologies\r\n", 0},
};

class MakeQuery : public ::testing::TestWithParam<MakeCase> {};

TEST_P(MakeQuery, LooksForTheMakersWordInTheAtI4Answer) {
    const MakeCase& row = GetParam();
    for (const bool lower : {false, true}) {
        std::unique_ptr<ScriptedPeer> peer;
        run_program_body(
            {}, [&] { peer = peer_answering("ATI4", with_maker(row.answer, lower)); },
            [&] {
                open_com1();
                EXPECT_EQ(query_modem_make(), row.result) << with_maker(row.answer, lower);
            });
        EXPECT_EQ(peer->sent_text(), "ATI4\r");
    }
}

INSTANTIATE_TEST_SUITE_P(AtI4Answers, MakeQuery, ::testing::ValuesIn(MAKE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Upload speed

struct SpeedCase {
    const char* name;
    uint32_t modem_max;  // the fastest speed the modem hears
    uint32_t requested;
    int result;
    std::vector<uint32_t> trials;  // the speeds at which "AT\r" was sent, in order
    uint32_t final_speed;
};

void PrintTo(const SpeedCase& row, std::ostream* out) {
    *out << row.name;
}

const SpeedCase SPEED_CASES[] = {
    {"up_to_57600_ends_at_38400", 57600, 0, 1, {57600, 38400}, 38400},
    {"up_to_38400_ends_at_19200", 38400, 0, 1, {57600, 38400, 19200}, 19200},
    {"up_to_19200_ends_at_9600", 19200, 0, 1, {57600, 38400, 9600}, 9600},
    {"only_9600", 9600, 0, 1, {57600, 38400, 9600}, 9600},
    {"none_answers", 4800, 0, 0, {57600, 38400, 9600}, 9600},
    {"requested_tried_alone", 57600, 19200, 1, {19200}, 19200},
    {"requested_57600_kept", 57600, 57600, 1, {57600}, 57600},
    {"requested_too_fast", 38400, 57600, 0, {57600}, 57600},
};

class UploadSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(UploadSpeed, ChoosesOneStepBelowTheFastestAnswer) {
    const SpeedCase& row = GetParam();
    std::shared_ptr<TappedModem> modem;
    vmodem::ModemConfig config;
    config.max_speed = row.modem_max;
    run_program_body(
        {}, [&] { modem = test_support::virtual_modem_attach(1, config); },
        [&] {
            open_com1();
            EXPECT_EQ(choose_upload_speed(row.requested), row.result);
            EXPECT_EQ(line_speed, row.final_speed);
            EXPECT_EQ(modem->uart_speed(), row.final_speed);
            EXPECT_EQ(line_is_open, 1);
        });
    std::vector<uint32_t> trials;
    for (const auto& command : modem->commands()) {
        EXPECT_EQ(command.text, "AT");
        trials.push_back(command.speed);
    }
    EXPECT_EQ(trials, row.trials);
}

// An answer still waiting in the line when the speed changes is no answer at the new speed.
TEST(UploadSpeedAfterStaleAnswer, FlushesTheLineBeforeEachProbe) {
    vmodem::ModemConfig config;
    config.max_speed = 38400;
    run_program_body(
        {}, [&] { test_support::virtual_modem_attach(1, config); },
        [&] {
            open_com1();
            ASSERT_EQ(at_send_command("AT\r"), 1);
            delay_ticks(5);
            ASSERT_GT(line_pending(), 0);
            EXPECT_EQ(choose_upload_speed(0), 1);
            EXPECT_EQ(line_speed, 19200u);
        });
}

INSTANTIATE_TEST_SUITE_P(Modems, UploadSpeed, ::testing::ValuesIn(SPEED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Search and port check

std::string trying_text(uint16_t address, uint16_t irq) {
    char text[64];
    std::snprintf(text, sizeof text, "Trying Address = 0x%04X, IRQ = %d", address, irq);
    return text;
}

std::string trying_text(int entry) {
    return trying_text(SEARCH_CANDIDATES[entry - 1].address, SEARCH_CANDIDATES[entry - 1].irq);
}

// The candidates the status row showed, each with the ticks it stood (the last one up to end).
struct Tried {
    std::string text;
    double ticks;
};

std::vector<Tried> candidates_shown(const test_support::StatusRowLog& log, pc::Time end) {
    std::vector<Tried> tried;
    const auto& entries = log.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text.rfind("Trying", 0) != 0) continue;
        const pc::Time until = i + 1 < entries.size() ? entries[i + 1].at : end;
        tried.push_back({entries[i].text, test_support::ticks_between(entries[i].at, until)});
    }
    return tried;
}

// Keys pressed at machine times, as a user would while the search runs.
void keys_at(const std::vector<std::pair<double, pc::KeyStroke>>& keys) {
    for (const auto& [ticks, key] : keys) {
        pc::event_at(static_cast<pc::Time>(ticks * line_harness::TICK),
                     [key] { test_support::key_push(key); });
    }
}

// No modem anywhere; IRQ 4 and IRQ 2 are taken by other drivers.
TEST(Search, TriesEveryCandidateInOrderAtItsCost) {
    test_support::StatusRowLog log;
    std::vector<Tried> tried;
    run_program_body(
        {},
        [] {
            pc::foreign_driver_install(0x0C);
            pc::foreign_driver_install(0x71);
        },
        [&] {
            log.start();
            EXPECT_EQ(modem_search(), 0);
            tried = candidates_shown(log, pc::now());
            EXPECT_EQ(found_entry, 16);
        });
    // The standard pairs from COM4 down to COM1, IRQ 5 and 2 at the addresses of COM4 and COM3,
    // IRQ 2 and 5 at those of COM1 and COM2, IRQ 7 at all four. A pair on IRQ 4 or 2 (both in
    // use here) is skipped after its 9-tick pause, the line never opened; every other is opened
    // and the set-up command's answer awaited for 54 ticks.
    const struct {
        uint16_t address, irq;
        double ticks;
    } expected[] = {
        {0x2E8, 3, 54}, {0x3E8, 4, 9},  {0x2F8, 3, 54}, {0x3F8, 4, 9},
        {0x2E8, 5, 54}, {0x2E8, 2, 9},  {0x3E8, 5, 54}, {0x3E8, 2, 9},
        {0x3F8, 2, 9},  {0x3F8, 5, 54}, {0x2F8, 2, 9},  {0x2F8, 5, 54},
        {0x3F8, 7, 54}, {0x2F8, 7, 54}, {0x3E8, 7, 54}, {0x2E8, 7, 54},
    };
    ASSERT_EQ(tried.size(), std::size(expected));
    for (size_t i = 0; i < tried.size(); ++i) {
        EXPECT_EQ(tried[i].text, trying_text(expected[i].address, expected[i].irq)) << i;
        EXPECT_GT(tried[i].ticks, expected[i].ticks - 0.5) << tried[i].text;
        EXPECT_LT(tried[i].ticks, expected[i].ticks + 0.6) << tried[i].text;
    }
}

TEST(Search, FindsTheModemOnCom3AtIrq5AtItsEntry) {
    pc::MachineOptions options;
    options.com_irq[2] = 5;
    vmodem::ModemConfig config;
    config.version = "V1.000-V34_DP";
    test_support::StatusRowLog log;
    std::vector<Tried> tried;
    run_program_body(
        options, [&] { test_support::virtual_modem_attach(3, config); },
        [&] {
            EXPECT_EQ(found_entry, 2);
            log.start();
            ASSERT_EQ(modem_search(), 1);
            tried = candidates_shown(log, pc::now());
            EXPECT_EQ(found_entry, 6);
            EXPECT_EQ(line_address, 0x3E8);
            EXPECT_EQ(line_irq, 5);
            EXPECT_STREQ(firmware_version, "V1.000-V34_DP");
            EXPECT_EQ(modem_family, FAMILY_PARALLEL);
            EXPECT_EQ(early_parallel_firmware, 1);
            // The line stays open at the modem.
            EXPECT_EQ(line_is_open, 1);
            EXPECT_EQ(at_probe(18), 1);
        });
    std::vector<std::string> texts;
    for (const auto& t : tried)
        texts.push_back(t.text);
    const std::vector<std::string> expected = {trying_text(4),       trying_text(3), trying_text(2),
                                               trying_text(1),       trying_text(8), trying_text(7),
                                               trying_text(0x3E8, 5)};
    EXPECT_EQ(texts, expected);
}

TEST(Search, EscapeEndsItBeforeTheNextCandidate) {
    std::vector<Tried> tried;
    test_support::StatusRowLog log;
    pc::Time end = 0;
    run_program_body(
        {},
        [] {
            keys_at({{70.0, keys::ESCAPE}});
        },
        [&] {
            log.start();
            EXPECT_EQ(modem_search(), 0);
            end = pc::now();
            tried = candidates_shown(log, end);
            EXPECT_EQ(found_entry, 3);
        });
    ASSERT_EQ(tried.size(), 2u);
    EXPECT_EQ(tried[1].text, trying_text(3));
    EXPECT_LT(test_support::ticks_between(0, end), 2 * 55.0 + 1);
    EXPECT_EQ(pc::keyboard_buffered(), 0);
}

TEST(Search, OtherKeysAreDroppedAndTheSearchGoesOn) {
    std::vector<Tried> tried;
    test_support::StatusRowLog log;
    run_program_body(
        {},
        [] {
            test_support::virtual_modem_attach(1);
            keys_at({{10.0, keys::ascii('x')}, {70.0, keys::ascii('x')}, {71.0, keys::ascii('x')}});
        },
        [&] {
            log.start();
            EXPECT_EQ(modem_search(), 1);
            tried = candidates_shown(log, pc::now());
            EXPECT_EQ(found_entry, 1);
            EXPECT_EQ(modem_family, FAMILY_SERIAL);
        });
    EXPECT_EQ(tried.size(), 4u);
    EXPECT_EQ(pc::keyboard_buffered(), 0);
}

// ---- The search on every rewired port

// The search order as the user meets it: entry, address and IRQ, written out here so that a change
// of the program's table shows.
struct SearchPair {
    int entry;
    uint16_t address;
    uint16_t irq;
};

const SearchPair SEARCH_PAIRS[] = {
    {4, 0x2E8, 3},  {3, 0x3E8, 4},  {2, 0x2F8, 3},  {1, 0x3F8, 4},  {8, 0x2E8, 5},  {7, 0x2E8, 2},
    {6, 0x3E8, 5},  {5, 0x3E8, 2},  {9, 0x3F8, 2},  {10, 0x3F8, 5}, {11, 0x2F8, 2}, {12, 0x2F8, 5},
    {13, 0x3F8, 7}, {14, 0x2F8, 7}, {15, 0x3E8, 7}, {16, 0x2E8, 7},
};

int com_at(uint16_t address) {
    switch (address) {
        case 0x3F8:
            return 1;
        case 0x2F8:
            return 2;
        case 0x3E8:
            return 3;
        default:
            return 4;
    }
}

// Ticks of the search from its start just after a tick to the modem found. Each candidate before
// it costs the set-up command's 54-tick collection: nothing answers there, or the modem's answer
// goes to a handler on another IRQ (it is then overrun in the UART, never kept for later). The
// candidate that answers costs the 18 ticks after the set-up answer; what comes before and after
// them (the command, its answer, ATI3 and its answer) fits within the ticks on either side.
uint32_t search_ticks(size_t position) {
    return 54 * static_cast<uint32_t>(position) + 18;
}

class SearchEveryPair : public ::testing::TestWithParam<size_t> {};

// The modem alone on the COM port at the pair's address, rewired to the pair's IRQ
// (--comN=virtual,irq=M): the search finds it there, however often it answered on the way.
TEST_P(SearchEveryPair, FindsTheModemAtItsPairAndReadsItsVersion) {
    const size_t position = GetParam();
    const SearchPair& pair = SEARCH_PAIRS[position];
    const int com = com_at(pair.address);
    pc::MachineOptions options;
    options.com_irq[com - 1] = static_cast<uint8_t>(pair.irq);
    std::shared_ptr<TappedModem> modem;
    uint32_t ticks = 0;
    run_program_body(
        options, [&] { modem = test_support::virtual_modem_attach(com); },
        [&] {
            delay_ticks(1);
            const uint32_t start = tick_count_get();
            ASSERT_EQ(modem_search(), 1);
            ticks = tick_count_get() - start;
            EXPECT_EQ(found_entry, pair.entry);
            EXPECT_EQ(line_address, pair.address);
            EXPECT_EQ(line_irq, pair.irq);
            EXPECT_STREQ(firmware_version, "V1.210-V34_DS");
            EXPECT_EQ(modem_family, FAMILY_SERIAL);
            EXPECT_EQ(line_is_open, 1);
        });
    EXPECT_EQ(ticks, search_ticks(position));
    // The modem heard every try at its address, the last one followed by ATI3.
    ASSERT_FALSE(modem->commands().empty());
    EXPECT_EQ(modem->commands().back().text, "ATI3");
}

INSTANTIATE_TEST_SUITE_P(SearchOrder, SearchEveryPair,
                         ::testing::Range(size_t{0}, std::size(SEARCH_PAIRS)),
                         [](const auto& info) {
                             const SearchPair& pair = SEARCH_PAIRS[info.param];
                             char name[48];
                             std::snprintf(name, sizeof name, "entry%d_0x%X_irq%d", pair.entry,
                                           pair.address, pair.irq);
                             return std::string(name);
                         });

struct PortCheckCase {
    const char* name;
    const char* version;  // nullptr: no modem on COM2
    uint16_t irq;
    int result;
};

void PrintTo(const PortCheckCase& row, std::ostream* out) {
    *out << row.name;
}

const PortCheckCase PORT_CHECK_CASES[] = {
    {"modem_answers", "V1.210-V34_DS", 3, 1},
    {"no_modem", nullptr, 3, 0},
    {"version_without_family", "V2.000-V34", 3, 0},
    {"irq_the_line_refuses", "V1.210-V34_DS", 6, 0},
};

class PortCheck : public ::testing::TestWithParam<PortCheckCase> {};

TEST_P(PortCheck, OpensSetsUpAndIdentifies) {
    const PortCheckCase& row = GetParam();
    std::shared_ptr<TappedModem> modem;
    run_program_body(
        {},
        [&] {
            if (row.version == nullptr) return;
            vmodem::ModemConfig config;
            config.version = row.version;
            modem = test_support::virtual_modem_attach(2, config);
        },
        [&] {
            line_address = 0x2F8;
            line_irq = row.irq;
            EXPECT_EQ(modem_check_port(), row.result);
            EXPECT_EQ(found_entry, 2);
            if (row.result == 1) {
                EXPECT_EQ(line_is_open, 1);
                EXPECT_STREQ(firmware_version, row.version);
            }
        });
    if (modem != nullptr && row.irq != 6) {
        ASSERT_GE(modem->commands().size(), 1u);
        EXPECT_EQ(modem->commands()[0].text, "AT&FQ0E1");
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, PortCheck, ::testing::ValuesIn(PORT_CHECK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
