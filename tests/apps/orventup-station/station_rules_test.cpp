// The port's rules, one table of cases in virtual time: each case a state, its facts and an
// event, and what the port must do next (its state, what it starts, when it looks again, what it
// counts). Every rule of the table is decided by at least one case. Then the stories that went
// wrong on a line, step by step on a clock of the test's own.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "apps/orventup-station/station_rules.h"

namespace station_rules_test {
namespace {

using station::Action;
using station::Count;
using station::Ending;
using station::EventKind;
using station::Found;
using station::PortEvent;
using station::PortFacts;
using station::PortState;
using station::Step;
using S = PortState;
using E = EventKind;

constexpr double NOW = 1000;
constexpr double WAIT = 1.5;  // --wait
constexpr double NEVER = station::NEVER;
constexpr double KEEP = station::KEEP;

// The facts a case changes from the defaults (a port of a loop, a device of this host, present).
struct Facts {
    bool loop = true, reflash = false, auto_recover = false, recoverable = true, stopping = false;
    bool present = true, auto_tried = false, asked = false, dsr = false;
    double settle_until = 0, check_until = 0;
};

struct Case {
    const char* name;
    S state;
    Facts facts;
    PortEvent event;
    S to;
    Action action;
    double next_look;  // NEVER, KEEP, or seconds after NOW
    Count count;
};

PortEvent ev(E kind) {
    PortEvent event;
    event.kind = kind;
    event.now = NOW;
    return event;
}
PortEvent answered(bool target, bool known = false) {
    PortEvent event = ev(E::answered);
    event.is_target = target;
    event.is_known = known;
    return event;
}
PortEvent ended(E kind, Ending ending) {
    PortEvent event = ev(kind);
    event.ending = ending;
    return event;
}
PortEvent started(Found found) {
    PortEvent event = ev(E::start);
    event.found = found;
    return event;
}
PortEvent heard(size_t bytes) {
    PortEvent event = ev(E::heard);
    event.bytes = bytes;
    return event;
}

Facts loop() {
    return {};
}
Facts one_shot() {
    Facts f;
    f.loop = false;
    return f;
}
Facts missing() {
    Facts f;
    f.present = false;
    return f;
}
Facts stopping() {
    Facts f;
    f.stopping = true;
    return f;
}
Facts checking_until(double seconds) {
    Facts f;
    f.check_until = NOW + seconds;
    return f;
}

PortFacts facts_of(const Facts& f) {
    PortFacts facts;
    facts.loop = f.loop;
    facts.reflash = f.reflash;
    facts.auto_recover = f.auto_recover;
    facts.recoverable = f.recoverable;
    facts.stopping = f.stopping;
    facts.device_present = f.present;
    facts.auto_tried = f.auto_tried;
    facts.recover_asked = f.asked;
    facts.dsr_up = f.dsr;
    facts.settle_until = f.settle_until;
    facts.check_until = f.check_until;
    return facts;
}

constexpr double RETRY = station::RETRY_SECONDS;
constexpr double RECHECK = station::RECHECK_SECONDS;

const std::vector<Case>& cases() {
    static const std::vector<Case> table = [] {
        Facts auto_on = checking_until(-1);
        auto_on.auto_recover = true;
        Facts auto_tried = auto_on;
        auto_tried.auto_tried = true;
        Facts asked;
        asked.asked = true;
        Facts reflash;
        reflash.reflash = true;
        Facts settling;
        settling.settle_until = NOW + 5;
        Facts dsr;
        dsr.dsr = true;
        Facts virtual_line;
        virtual_line.recoverable = false;
        Facts one_shot_stopping = one_shot();
        one_shot_stopping.stopping = true;
        return std::vector<Case>{
            // The start, from what the port's files say.
            {"start_earlier_child_runs", S::empty, loop(), started(Found::orphan), S::orphan,
             Action::none, NEVER, Count::none},
            {"start_upload_open_is_asked", S::empty, loop(), started(Found::upload_open),
             S::checking, Action::none, 0, Count::none},
            {"start_unit_waits", S::empty, loop(), started(Found::waiting), S::needs_recovery,
             Action::none, 0, Count::none},
            {"start_after_an_upgrade", S::orphan, loop(), started(Found::upgraded), S::upgraded,
             Action::none, 0, Count::none},
            {"start_after_an_already_upgraded_unit", S::empty, loop(), started(Found::already),
             S::already_upgraded, Action::none, 0, Count::none},
            {"start_fresh", S::empty, one_shot(), started(Found::nothing), S::empty, Action::none,
             0, Count::none},
            // q.
            {"stop_while_checking_leaves_it_waiting", S::checking, stopping(), ev(E::stop),
             S::needs_recovery, Action::none, NEVER, Count::waiting},
            {"stop_elsewhere", S::upgraded, stopping(), ev(E::stop), S::upgraded, Action::none,
             NEVER, Count::none},
            // Looks.
            {"look_when_stopping", S::empty, stopping(), ev(E::look), S::empty, Action::none, NEVER,
             Count::none},
            {"look_checking_device_gone_for_now", S::checking,
             [] {
                 Facts f = checking_until(5);
                 f.present = false;
                 return f;
             }(),
             ev(E::look), S::checking, Action::none, RETRY, Count::none},
            {"look_checking_device_gone_too_long", S::checking, missing(), ev(E::look),
             S::needs_recovery, Action::none, WAIT, Count::waiting},
            {"look_checking_asks", S::checking, checking_until(5), ev(E::look), S::checking,
             Action::probe, NEVER, Count::none},
            {"look_waiting_device_gone", S::needs_recovery, missing(), ev(E::look),
             S::needs_recovery, Action::none, WAIT, Count::none},
            {"look_waiting_keeps_asking", S::recovery_failed, loop(), ev(E::look),
             S::recovery_failed, Action::probe, NEVER, Count::none},
            {"look_device_gone", S::upgraded, missing(), ev(E::look), S::no_device, Action::none,
             RETRY, Count::none},
            {"look_listens_first", S::empty, loop(), ev(E::look), S::empty, Action::listen, NEVER,
             Count::none},
            {"look_while_passing", S::passing, loop(), ev(E::look), S::passing, Action::none, NEVER,
             Count::none},
            // What came unasked.
            {"heard_babble", S::empty, loop(), heard(station::BABBLE_BYTES), S::babbling,
             Action::none, WAIT, Count::none},
            {"heard_quiet_then_asked", S::babbling, loop(), heard(station::BABBLE_BYTES - 1),
             S::babbling, Action::probe, NEVER, Count::none},
            // The line held by another process.
            {"held_waiting_unit_not_touched", S::needs_recovery, loop(), ev(E::line_held),
             S::needs_recovery, Action::none, WAIT, Count::none},
            {"held_while_checking", S::checking, checking_until(5), ev(E::line_held), S::checking,
             Action::none, RETRY, Count::none},
            {"held_one_shot_passes", S::empty, one_shot(), ev(E::line_held), S::passing,
             Action::pass, NEVER, Count::none},
            {"held", S::empty, loop(), ev(E::line_held), S::line_busy, Action::none, RETRY,
             Count::none},
            // Answers.
            {"checked_unit_answers_new_version_counts_upgraded", S::checking, checking_until(5),
             answered(true), S::upgraded, Action::none, WAIT, Count::upgraded},
            {"checked_unit_answers_old_version_counts_failed", S::checking, one_shot(),
             answered(false), S::failed, Action::none, NEVER, Count::failed},
            {"waiting_unit_answers_new_version", S::needs_recovery, loop(), answered(true),
             S::upgraded, Action::none, WAIT, Count::upgraded},
            {"waiting_unit_works_one_shot", S::recovery_failed, one_shot(), answered(false),
             S::failed, Action::none, NEVER, Count::failed},
            {"waiting_unit_works_when_stopping", S::needs_recovery, stopping(), answered(false),
             S::failed, Action::none, NEVER, Count::failed},
            {"waiting_port_gets_a_working_unit", S::needs_recovery, loop(), answered(false),
             S::passing, Action::pass, NEVER, Count::failed},
            {"done_unit_stays", S::upgraded, loop(), answered(true, true), S::upgraded,
             Action::none, WAIT, Count::none},
            {"failed_unit_stays", S::failed, loop(), answered(false, true), S::failed, Action::none,
             WAIT, Count::none},
            {"unit_at_the_files_version_on_any_port", S::empty, loop(), answered(true),
             S::already_upgraded, Action::none, WAIT, Count::already_upgraded},
            {"answer_when_stopping", S::empty, stopping(), answered(false), S::finished,
             Action::none, NEVER, Count::none},
            {"new_unit_flashed", S::no_device, loop(), answered(false), S::passing, Action::pass,
             NEVER, Count::none},
            {"reflash_flashes_the_upgraded", S::empty, reflash, answered(true), S::passing,
             Action::pass, NEVER, Count::none},
            // Silence.
            {"checked_unit_silent_for_now", S::checking, checking_until(5), ev(E::no_answer),
             S::checking, Action::none, RECHECK, Count::none},
            {"checked_unit_silent_auto_recover", S::checking, auto_on, ev(E::no_answer),
             S::recovering, Action::recovery, NEVER, Count::waiting},
            {"checked_unit_silent_waits", S::checking, auto_tried, ev(E::no_answer),
             S::needs_recovery, Action::none, WAIT, Count::waiting},
            {"r_and_nothing_answers_recovers", S::needs_recovery, asked, ev(E::no_answer),
             S::recovering, Action::recovery, NEVER, Count::none},
            {"waiting_unit_silent", S::needs_recovery, loop(), ev(E::no_answer), S::needs_recovery,
             Action::none, WAIT, Count::none},
            {"upgraded_unit_restarting", S::upgraded, settling, ev(E::no_answer), S::upgraded,
             Action::none, WAIT, Count::none},
            {"one_shot_passes_whatever_answers", S::empty, one_shot(), ev(E::no_answer), S::passing,
             Action::pass, NEVER, Count::none},
            {"powered_unit_silent", S::empty, dsr, ev(E::no_answer), S::powered_silent,
             Action::none, WAIT, Count::none},
            {"unit_went", S::upgraded, loop(), ev(E::no_answer), S::empty, Action::none, WAIT,
             Count::none},
            // Passes.
            {"pass_upgraded", S::passing, loop(), ended(E::pass_ended, Ending::upgraded),
             S::upgraded, Action::none, WAIT, Count::upgraded},
            {"pass_found_no_unit", S::passing, loop(), ended(E::pass_ended, Ending::no_modem),
             S::empty, Action::none, WAIT, Count::none},
            {"pass_log_failed_when_stopping", S::passing, stopping(),
             ended(E::pass_ended, Ending::log_failed), S::needs_recovery, Action::none, NEVER,
             Count::waiting},
            {"pass_log_failed_is_checked", S::passing, loop(),
             ended(E::pass_ended, Ending::log_failed), S::checking, Action::none, 0, Count::none},
            {"pass_log_failed_on_a_virtual_line", S::passing, virtual_line,
             ended(E::pass_ended, Ending::log_failed), S::failed, Action::none, WAIT,
             Count::failed},
            {"pass_failed_one_shot", S::passing, one_shot(), ended(E::pass_ended, Ending::failed),
             S::failed, Action::none, NEVER, Count::failed},
            // Recoveries.
            {"recovery_reloaded", S::recovering, one_shot(),
             ended(E::recovery_ended, Ending::upgraded), S::recovered, Action::none, NEVER,
             Count::recovered},
            {"recovery_found_it_working", S::recovering, loop(),
             ended(E::recovery_ended, Ending::declined), S::checking, Action::none, 0, Count::none},
            {"recovery_failed", S::recovering, loop(), ended(E::recovery_ended, Ending::failed),
             S::recovery_failed, Action::none, WAIT, Count::waiting},
            // r.
            {"r_asks_first", S::needs_recovery, loop(), ev(E::recover_key), S::needs_recovery,
             Action::probe, NEVER, Count::none},
            {"r_on_a_working_unit_does_nothing", S::upgraded, loop(), ev(E::recover_key),
             S::upgraded, Action::none, KEEP, Count::none},
            {"one_shot_stop_checking", S::checking, one_shot_stopping, ev(E::stop),
             S::needs_recovery, Action::none, NEVER, Count::waiting},
        };
    }();
    return table;
}

TEST(StationRules, EveryRuleDecidesItsCase) {
    std::set<int> rows;
    for (const Case& c : cases()) {
        const Step step = station::port_step(c.state, facts_of(c.facts), c.event, WAIT);
        EXPECT_EQ(step.state, c.to) << c.name << " (rule " << step.row << ")";
        EXPECT_EQ(step.action, c.action) << c.name;
        const double look =
            c.next_look == NEVER || c.next_look == KEEP ? c.next_look : NOW + c.next_look;
        EXPECT_EQ(step.next_look, look) << c.name;
        EXPECT_EQ(step.count, c.count) << c.name;
        EXPECT_GE(step.row, 0) << c.name << ": no rule decided";
        rows.insert(step.row);
    }
    for (int row = 0; row < station::port_rules_count(); ++row)
        EXPECT_EQ(rows.count(row), 1u) << "rule " << row << " is decided by no case";
}

// Every state has words, short words that fit the narrow column, and every state and event
// meets some rule.
TEST(StationRules, EveryStateHasWordsAndEveryEventARule) {
    for (int s = 0; s < station::PORT_STATES; ++s) {
        const S state = static_cast<S>(s);
        EXPECT_GT(std::string(station::port_state_words(state)).size(), 3u) << s;
        EXPECT_LE(std::string(station::port_state_short(state)).size(), station::SHORT_WORDS)
            << station::port_state_short(state);
        for (int e = 0; e < station::EVENT_KINDS; ++e) {
            PortEvent event = ev(static_cast<E>(e));
            EXPECT_GE(station::port_step(state, facts_of(loop()), event, WAIT).row, 0)
                << "state " << s << " event " << e;
        }
    }
}

// A port driven by events at the times given, the facts kept as the station keeps them.
struct Driven {
    Driven(S start, PortFacts given) : state(start), facts(given) {}
    S state;
    PortFacts facts;
    double next_look = 0;
    std::vector<Count> counts;
    Step on(PortEvent event) {
        facts.device_present = true;
        const Step step = station::port_step(state, facts, event, WAIT);
        state = step.state;
        if (step.next_look != KEEP) next_look = step.next_look;
        station::facts_apply(facts, step, event.now);
        if (step.count != Count::none) counts.push_back(step.count);
        return step;
    }
};

PortEvent at(double now, E kind) {
    PortEvent event;
    event.kind = kind;
    event.now = now;
    return event;
}

// A unit that restarts slowly with its new firmware (nine seconds) after a pass that ended failed
// after its LOG: it is asked until it answers, counted upgraded once, never recovered; then its
// silence while it restarts again is not a unit gone.
TEST(StationRules, SlowRestartIsWaitedForAndCountedUpgradedOnce) {
    Driven port{S::passing, facts_of(loop())};
    port.facts.auto_recover = true;
    PortEvent end = at(0, E::pass_ended);
    end.ending = Ending::log_failed;
    EXPECT_EQ(port.on(end).state, S::checking);
    EXPECT_EQ(port.next_look, 0);
    double now = 0;
    int probes = 0;
    while (now < 9) {
        EXPECT_EQ(port.on(at(now, E::look)).action, Action::probe) << now;
        ++probes;
        now += 0.5;  // the probe's own time
        if (now >= 9) break;
        EXPECT_EQ(port.on(at(now, E::no_answer)).state, S::checking) << now;
        EXPECT_EQ(port.next_look, now + station::RECHECK_SECONDS);
        now = port.next_look;
    }
    EXPECT_EQ(probes, 4);  // at 0, 2.5, 5 and 7.5
    PortEvent answer = at(now, E::answered);
    answer.is_target = true;
    EXPECT_EQ(port.on(answer).state, S::upgraded);
    EXPECT_EQ(port.counts, std::vector<Count>{Count::upgraded});
    // Silent again (it restarts once more): still the unit that was upgraded.
    EXPECT_EQ(port.on(at(now + 3, E::no_answer)).state, S::upgraded);
    answer.now = now + 6;
    answer.is_known = true;
    EXPECT_EQ(port.on(answer).state, S::upgraded);
    EXPECT_EQ(port.counts.size(), 1u);
    // Gone for good once it has settled; the next unit, at the old version, is flashed.
    EXPECT_EQ(port.on(at(now + station::SETTLE_SECONDS + 1, E::no_answer)).state, S::empty);
    answer.now = now + station::SETTLE_SECONDS + 3;
    answer.is_target = answer.is_known = false;
    EXPECT_EQ(port.on(answer).action, Action::pass);
}

// A restart after the station died: the unit the earlier station upgraded answers the file's
// version and is neither flashed nor counted again; a unit found at that version on a port that
// has never seen it is counted already upgraded, once, however many probes see it.
TEST(StationRules, RestartNeitherFlashesNorCountsTwice) {
    Driven done{S::empty, facts_of(loop())};
    done.on([] {
        PortEvent e = at(0, E::start);
        e.found = Found::upgraded;
        return e;
    }());
    PortEvent answer = at(1, E::answered);
    answer.is_target = answer.is_known = true;
    EXPECT_EQ(done.on(answer).action, Action::none);
    EXPECT_TRUE(done.counts.empty());

    Driven fresh{S::empty, facts_of(loop())};
    fresh.on(at(0, E::start));
    answer.is_known = false;
    for (double now : {1.0, 3.0, 5.0}) {
        answer.now = now;
        EXPECT_EQ(fresh.on(answer).action, Action::none);
        answer.is_known = true;  // the port now knows its unit by this version
    }
    EXPECT_EQ(fresh.state, S::already_upgraded);
    EXPECT_EQ(fresh.counts, std::vector<Count>{Count::already_upgraded});
}

// A unit whose recovery failed is asked again and again; a working unit put in its place is taken
// as new (the waiting unit counted failed, the new one flashed). r on a port whose unit answers
// asks first and does not recover it.
TEST(StationRules, FailedUnitReplacedIsTakenAsNewAndRAsksFirst) {
    Driven port{S::recovering, facts_of(loop())};
    PortEvent end = at(0, E::recovery_ended);
    end.ending = Ending::failed;
    port.on(end);
    EXPECT_EQ(port.state, S::recovery_failed);
    EXPECT_EQ(port.next_look, WAIT);
    for (double now = WAIT; now < 10; now = port.next_look) {
        EXPECT_EQ(port.on(at(now, E::look)).action, Action::probe);
        port.on(at(now + 0.5, E::no_answer));
        EXPECT_EQ(port.next_look, now + 0.5 + WAIT);
    }
    EXPECT_EQ(port.on(at(12, E::recover_key)).action, Action::probe);
    PortEvent answer = at(12.5, E::answered);
    const Step step = port.on(answer);
    EXPECT_EQ(step.action, Action::pass) << "a unit that answers is flashed, not recovered";
    EXPECT_FALSE(port.facts.recover_asked);
    EXPECT_EQ(port.counts, (std::vector<Count>{Count::waiting, Count::failed}));
}

// The tally that the table, the summary and the report share: a unit that waits is counted
// waiting until the port's next record; a recovery makes it recovered, another unit's record
// makes it failed.
TEST(StationRules, TallyResolvesAWaitingUnitOnce) {
    struct Record {
        Count count;
        bool closes, pass;
    };
    // What the tally counts once the records are in.
    struct Counts {
        int upgraded, already, recovered, failed, waiting;
    };
    struct TallyCase {
        const char* name;
        std::vector<Record> records;
        Counts counts;
    };
    const std::vector<TallyCase> cases = {
        {"recovered",
         {{Count::waiting, false, true}, {Count::recovered, true, true}},
         {0, 0, 1, 0, 0}},
        {"recovery_failed_still_waits",
         {{Count::waiting, false, true}, {Count::waiting, true, true}},
         {0, 0, 0, 0, 1}},
        {"next_unit_while_waiting",
         {{Count::waiting, false, true}, {Count::upgraded, false, true}},
         {1, 0, 0, 1, 0}},
        {"answers_new_version",
         {{Count::waiting, false, true}, {Count::upgraded, true, false}},
         {1, 0, 0, 0, 0}},
        {"already_then_upgraded",
         {{Count::already_upgraded, false, false}, {Count::upgraded, false, true}},
         {1, 1, 0, 0, 0}},
    };
    for (const TallyCase& c : cases) {
        station::Tally tally;
        for (const Record& r : c.records)
            station::tally_add(tally, r.count, r.closes, r.pass);
        EXPECT_EQ(tally.upgraded, c.counts.upgraded) << c.name;
        EXPECT_EQ(tally.already_upgraded, c.counts.already) << c.name;
        EXPECT_EQ(tally.recovered, c.counts.recovered) << c.name;
        EXPECT_EQ(tally.failed, c.counts.failed) << c.name;
        EXPECT_EQ(tally.waiting, c.counts.waiting) << c.name;
    }
}

}  // namespace
}  // namespace station_rules_test
