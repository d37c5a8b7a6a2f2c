// The port's rules as a table: the first row that fits the state, the event and its conditions
// decides.
#include "apps/orventup-station/station_rules.h"

#include <cstdint>
#include <iterator>

namespace station {
namespace {

using S = PortState;
using E = EventKind;

constexpr uint32_t bit(S state) {
    return 1u << static_cast<int>(state);
}
constexpr uint32_t ANY = (1u << PORT_STATES) - 1;
// The states where nothing runs and the port waits for a unit to come or to go.
constexpr uint32_t IDLE = bit(S::no_device) | bit(S::line_busy) | bit(S::empty) |
                          bit(S::powered_silent) | bit(S::babbling) | bit(S::upgraded) |
                          bit(S::recovered) | bit(S::already_upgraded) | bit(S::failed);
constexpr uint32_t WAITING = bit(S::needs_recovery) | bit(S::recovery_failed);
constexpr uint32_t DONE = bit(S::upgraded) | bit(S::recovered) | bit(S::already_upgraded);
constexpr uint32_t NO_UNIT = bit(S::no_device) | bit(S::line_busy) | bit(S::empty) |
                             bit(S::powered_silent) | bit(S::babbling);

enum class If {
    always,
    device_missing,
    stopping,
    loop,
    one_shot,
    flash_declined,  // the unit answers the file's version and --reflash is not given
    target,          // the unit answers the file's version
    known,           // the unit answers the version the port knows it by
    babble,
    dsr,
    unsettled,
    checking_time,
    recover_wanted,  // --auto-recover not tried yet, or r asked for it
    recover_asked,
    recoverable,
    ended_upgraded,
    ended_no_modem,
    ended_log_failed,
    ended_declined,
    found_orphan,
    found_upgraded,
    found_already,
    found_open,
    found_waiting,
};

enum class Next { keep, never, now, wait, retry, recheck, loop_wait };

constexpr S SAME = S::finished;  // in to_same rows the state stays
struct Rule {
    uint32_t from;
    E event;
    If first, second;
    bool same;
    S to;
    Action action;
    Next next;
    Count count;
    unsigned flags;  // SETTLE, CHECK, TRY_AUTO, CLEAR_ASKED, ASK
};
constexpr unsigned SETTLE = 1, CHECK = 2, TRY_AUTO = 4, CLEAR_ASKED = 8, ASK = 16;

constexpr Rule to(uint32_t from, E event, If first, If second, S state, Action action, Next next,
                  Count count = Count::none, unsigned flags = 0) {
    return {from, event, first, second, false, state, action, next, count, flags};
}
constexpr Rule stay(uint32_t from, E event, If first, If second, Action action, Next next,
                    Count count = Count::none, unsigned flags = 0) {
    return {from, event, first, second, true, SAME, action, next, count, flags};
}

constexpr If A = If::always;
using Ac = Action;
using C = Count;

// clang-format off
constexpr Rule RULES[] = {
    // The station starts: what the port's files left.
    to(ANY, E::start, If::found_orphan, A, S::orphan, Ac::none, Next::never),
    to(ANY, E::start, If::found_open, A, S::checking, Ac::none, Next::now, C::none, CHECK),
    to(ANY, E::start, If::found_waiting, A, S::needs_recovery, Ac::none, Next::now),
    to(ANY, E::start, If::found_upgraded, A, S::upgraded, Ac::none, Next::now),
    to(ANY, E::start, If::found_already, A, S::already_upgraded, Ac::none, Next::now),
    to(ANY, E::start, A, A, S::empty, Ac::none, Next::now),
    // q: a unit being asked after its failed pass waits in its loader, as far as anyone knows.
    to(bit(S::checking), E::stop, A, A, S::needs_recovery, Ac::none, Next::never, C::waiting),
    stay(ANY, E::stop, A, A, Ac::none, Next::never),
    // A look that is due.
    stay(ANY, E::look, If::stopping, A, Ac::none, Next::never),
    stay(bit(S::checking), E::look, If::device_missing, If::checking_time, Ac::none, Next::retry),
    to(bit(S::checking), E::look, If::device_missing, A, S::needs_recovery, Ac::none, Next::wait,
       C::waiting),
    stay(bit(S::checking), E::look, A, A, Ac::probe, Next::never),
    stay(WAITING, E::look, If::device_missing, A, Ac::none, Next::wait),
    stay(WAITING, E::look, A, A, Ac::probe, Next::never),
    to(IDLE, E::look, If::device_missing, A, S::no_device, Ac::none, Next::retry),
    stay(IDLE, E::look, A, A, Ac::listen, Next::never),
    stay(ANY, E::look, A, A, Ac::none, Next::never),
    // What came unasked while the station listened.
    to(ANY, E::heard, If::babble, A, S::babbling, Ac::none, Next::wait),
    stay(ANY, E::heard, A, A, Ac::probe, Next::never),
    // Another process has the line: a unit in its loader is not touched, a check waits.
    stay(WAITING, E::line_held, A, A, Ac::none, Next::wait),
    stay(bit(S::checking), E::line_held, A, A, Ac::none, Next::retry),
    // One pass per port: the pass tells what it finds on a line no probe could ask.
    to(ANY, E::line_held, If::one_shot, A, S::passing, Ac::pass, Next::never),
    to(ANY, E::line_held, A, A, S::line_busy, Ac::none, Next::retry),
    // A unit answers in command mode.
    to(bit(S::checking), E::answered, If::target, A, S::upgraded, Ac::none, Next::loop_wait,
       C::upgraded, SETTLE),
    to(bit(S::checking), E::answered, A, A, S::failed, Ac::none, Next::loop_wait, C::failed),
    to(WAITING, E::answered, If::target, A, S::upgraded, Ac::none, Next::loop_wait, C::upgraded,
       SETTLE | CLEAR_ASKED),
    to(WAITING, E::answered, If::one_shot, A, S::failed, Ac::none, Next::never, C::failed,
       CLEAR_ASKED),
    to(WAITING, E::answered, If::stopping, A, S::failed, Ac::none, Next::never, C::failed,
       CLEAR_ASKED),
    to(WAITING, E::answered, A, A, S::passing, Ac::pass, Next::never, C::failed, CLEAR_ASKED),
    stay(DONE, E::answered, If::known, A, Ac::none, Next::wait),
    stay(bit(S::failed), E::answered, If::known, A, Ac::none, Next::wait),
    to(ANY, E::answered, If::flash_declined, A, S::already_upgraded, Ac::none, Next::loop_wait,
       C::already_upgraded),
    to(ANY, E::answered, If::stopping, A, S::finished, Ac::none, Next::never),
    to(ANY, E::answered, A, A, S::passing, Ac::pass, Next::never),
    // Nothing answers.
    stay(bit(S::checking), E::no_answer, If::checking_time, A, Ac::none, Next::recheck),
    to(bit(S::checking), E::no_answer, If::recover_wanted, If::recoverable, S::recovering,
       Ac::recovery, Next::never, C::waiting, TRY_AUTO | CLEAR_ASKED),
    to(bit(S::checking), E::no_answer, A, A, S::needs_recovery, Ac::none, Next::wait, C::waiting),
    to(WAITING, E::no_answer, If::recover_asked, If::recoverable, S::recovering, Ac::recovery,
       Next::never, C::none, CLEAR_ASKED),
    stay(WAITING, E::no_answer, A, A, Ac::none, Next::wait),
    stay(bit(S::upgraded) | bit(S::recovered), E::no_answer, If::unsettled, A, Ac::none,
         Next::wait),
    to(NO_UNIT, E::no_answer, If::one_shot, A, S::passing, Ac::pass, Next::never),
    to(ANY, E::no_answer, If::dsr, A, S::powered_silent, Ac::none, Next::wait),
    to(ANY, E::no_answer, A, A, S::empty, Ac::none, Next::wait),
    // A pass has ended.
    to(ANY, E::pass_ended, If::ended_upgraded, A, S::upgraded, Ac::none, Next::loop_wait,
       C::upgraded, SETTLE),
    to(ANY, E::pass_ended, If::ended_no_modem, If::loop, S::empty, Ac::none, Next::wait),
    to(ANY, E::pass_ended, If::ended_log_failed, If::stopping, S::needs_recovery, Ac::none,
       Next::never, C::waiting),
    to(ANY, E::pass_ended, If::ended_log_failed, If::recoverable, S::checking, Ac::none,
       Next::now, C::none, CHECK),
    to(ANY, E::pass_ended, A, A, S::failed, Ac::none, Next::loop_wait, C::failed),
    // A recovery has ended.
    to(ANY, E::recovery_ended, If::ended_upgraded, A, S::recovered, Ac::none, Next::loop_wait,
       C::recovered, SETTLE),
    to(ANY, E::recovery_ended, If::ended_declined, A, S::checking, Ac::none, Next::now, C::none,
       CHECK),
    to(ANY, E::recovery_ended, A, A, S::recovery_failed, Ac::none, Next::wait, C::waiting),
    // r: the unit is asked first; one that answers needs no recovery.
    stay(WAITING, E::recover_key, If::recoverable, A, Ac::probe, Next::never, C::none, ASK),
    stay(ANY, E::recover_key, A, A, Ac::none, Next::keep),
};
// clang-format on

bool holds(If condition, S state, const PortFacts& facts, const PortEvent& event) {
    (void)state;
    switch (condition) {
        case If::always:
            return true;
        case If::device_missing:
            return !facts.device_present;
        case If::stopping:
            return facts.stopping;
        case If::loop:
            return facts.loop;
        case If::one_shot:
            return !facts.loop;
        case If::flash_declined:
            return event.is_target && !facts.reflash;
        case If::target:
            return event.is_target;
        case If::known:
            return event.is_known;
        case If::babble:
            return event.bytes >= BABBLE_BYTES;
        case If::dsr:
            return facts.dsr_up;
        case If::unsettled:
            return event.now < facts.settle_until;
        case If::checking_time:
            return event.now < facts.check_until;
        case If::recover_wanted:
            return (facts.auto_recover && !facts.auto_tried) || facts.recover_asked;
        case If::recover_asked:
            return facts.recover_asked;
        case If::recoverable:
            return facts.recoverable;
        case If::ended_upgraded:
            return event.ending == Ending::upgraded;
        case If::ended_no_modem:
            return event.ending == Ending::no_modem;
        case If::ended_log_failed:
            return event.ending == Ending::log_failed;
        case If::ended_declined:
            return event.ending == Ending::declined;
        case If::found_orphan:
            return event.found == Found::orphan;
        case If::found_upgraded:
            return event.found == Found::upgraded;
        case If::found_already:
            return event.found == Found::already;
        case If::found_open:
            return event.found == Found::upload_open;
        case If::found_waiting:
            return event.found == Found::waiting;
    }
    return false;
}

double next_look(Next next, const PortFacts& facts, const PortEvent& event, double wait) {
    switch (next) {
        case Next::keep:
            return KEEP;
        case Next::never:
            return NEVER;
        case Next::now:
            return event.now;
        case Next::wait:
            return event.now + wait;
        case Next::retry:
            return event.now + RETRY_SECONDS;
        case Next::recheck:
            return event.now + RECHECK_SECONDS;
        case Next::loop_wait:
            return facts.loop && !facts.stopping ? event.now + wait : NEVER;
    }
    return NEVER;
}

}  // namespace

Step port_step(PortState state, const PortFacts& facts, const PortEvent& event, double wait) {
    Step step;
    step.state = state;
    step.next_look = KEEP;
    const int rows = static_cast<int>(std::size(RULES));
    for (int i = 0; i < rows; ++i) {
        const Rule& rule = RULES[i];
        if ((rule.from & bit(state)) == 0 || rule.event != event.kind) continue;
        if (!holds(rule.first, state, facts, event) || !holds(rule.second, state, facts, event))
            continue;
        step.row = i;
        step.state = rule.same ? state : rule.to;
        step.action = rule.action;
        step.next_look = next_look(rule.next, facts, event, wait);
        step.count = rule.count;
        step.settle = (rule.flags & SETTLE) != 0;
        step.check = (rule.flags & CHECK) != 0;
        step.try_auto = (rule.flags & TRY_AUTO) != 0;
        step.clear_asked = (rule.flags & CLEAR_ASKED) != 0;
        step.ask = (rule.flags & ASK) != 0;
        break;
    }
    return step;
}

void facts_apply(PortFacts& facts, const Step& step, double now) {
    if (step.settle) facts.settle_until = now + SETTLE_SECONDS;
    if (step.check) facts.check_until = now + CHECK_SECONDS;
    if (step.try_auto) facts.auto_tried = true;
    if (step.clear_asked) facts.recover_asked = false;
    if (step.ask) facts.recover_asked = true;
}

int port_rules_count() {
    return static_cast<int>(std::size(RULES));
}

const char* port_state_words(PortState state) {
    static const char* const WORDS[PORT_STATES] = {
        "waiting for the device",
        "the line is held by another program",
        "waiting for an earlier station's orventup to end",
        "waiting for a unit",
        "a powered unit that does not answer",
        "unit sends without being asked",
        "passing",
        "asking the unit",
        "recovering",
        "needs recovery",
        "recovery failed",
        "upgraded",
        "recovered",
        "already upgraded",
        "failed",
        "done",
    };
    return WORDS[static_cast<int>(state)];
}

const char* port_state_short(PortState state) {
    static const char* const WORDS[PORT_STATES] = {
        "no device",   "line in use",      "earlier run",     "no unit",
        "unit silent", "babbling",         "passing",         "asking the unit",
        "recovering",  "needs recovery",   "recovery failed", "upgraded",
        "recovered",   "already upgraded", "FAILED: pull it", "done",
    };
    return WORDS[static_cast<int>(state)];
}

bool port_state_to_pull(PortState state) {
    return state == PortState::failed || state == PortState::powered_silent ||
           state == PortState::babbling;
}

bool port_state_to_recover(PortState state) {
    return state == PortState::needs_recovery || state == PortState::recovery_failed;
}

const char* count_word(Count count) {
    static const char* const WORDS[] = {"none",      "upgraded", "already upgraded",
                                        "recovered", "failed",   "waiting"};
    return WORDS[static_cast<int>(count)];
}

bool count_of_word(const std::string& word, Count& count) {
    for (int i = 0; i <= static_cast<int>(Count::waiting); ++i) {
        if (word == count_word(static_cast<Count>(i))) {
            count = static_cast<Count>(i);
            return true;
        }
    }
    return false;
}

void tally_add(Tally& tally, Count count, bool closes, bool pass) {
    if (pass) tally.passes += 1;
    if (tally.waiting > 0) {
        // The unit that waited in its loader: a later record of the port says what became of
        // it; a record of another unit says it was taken away still waiting, a failed unit.
        tally.waiting -= 1;
        if (!closes) {
            tally.failed += 1;
        } else if (count == Count::none) {
            count = Count::waiting;
        }
    }
    switch (count) {
        case Count::none:
            break;
        case Count::upgraded:
            tally.upgraded += 1;
            break;
        case Count::already_upgraded:
            tally.already_upgraded += 1;
            break;
        case Count::recovered:
            tally.recovered += 1;
            break;
        case Count::failed:
            tally.failed += 1;
            break;
        case Count::waiting:
            tally.waiting += 1;
            break;
    }
}

}  // namespace station
