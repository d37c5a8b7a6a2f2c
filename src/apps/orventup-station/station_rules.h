// The rules of a port: its state as data, and the one function that says what each event does to
// it. Nothing here reads a file, a clock or a display string: the caller gives the time and the
// facts, and does what the step asks (listen, probe, a pass, a recovery).
//
//   port_step         the state after an event, what to do, when to look again, what counts
//   port_state_words  the words of a state for the row, the report and the summary
//   port_state_short  the same in at most SHORT_WORDS characters, for a narrow table
//   Tally, tally_add  the counts of a port, taken from its records as the station report holds them
#pragma once

#include <cstddef>
#include <string>

namespace station {

enum class PortState {
    no_device,         // the device path is not there
    line_busy,         // another process holds the line (its lock, or opened the line)
    orphan,            // a child of an earlier station still runs on the port: waited for
    empty,             // nothing answers and nothing says a unit is there
    powered_silent,    // the line's DSR is up and nothing answers: a unit that does not work
    babbling,          // bytes come that nobody asked for
    passing,           // a child runs a pass
    checking,          // a pass failed after its LOG: the unit is asked before it counts
    recovering,        // a child runs orventup LOG
    needs_recovery,    // the unit waits in its loader
    recovery_failed,   // a recovery ended and the unit still waits in its loader
    upgraded,          // the unit was upgraded here: waiting for it to go
    recovered,         // the unit was reloaded here: waiting for it to go
    already_upgraded,  // the unit answers the firmware file's version: not flashed
    failed,            // the pass failed and the unit is not waiting in its loader: to pull
    finished,          // one pass per port: nothing more here
};
constexpr int PORT_STATES = static_cast<int>(PortState::finished) + 1;

enum class EventKind {
    start,           // the station starts (or an earlier station's child has ended)
    look,            // the port's next look is due
    heard,           // the line was listened to without asking
    line_held,       // the line could not be opened for another process
    answered,        // a probe: a unit answers in command mode
    no_answer,       // a probe: nothing answered
    pass_ended,      // a pass's child ended
    recovery_ended,  // a recovery's child ended
    recover_key,     // r
    stop,            // q: no new passes
};
constexpr int EVENT_KINDS = static_cast<int>(EventKind::stop) + 1;

// How a pass (or a recovery) ended, as its record says.
enum class Ending {
    upgraded,    // upgraded, or reloaded for a recovery
    no_modem,    // nothing answered its search
    log_failed,  // failed after writing its LOG (the unit may wait in its loader)
    declined,    // a recovery that found the modem working
    failed,      // anything else
};

// What the start found in the port's files.
enum class Found {
    nothing,      // no pass here yet, or one that left nothing waiting
    orphan,       // a child of an earlier station still runs
    upgraded,     // the last pass upgraded (or reloaded) the unit
    already,      // the unit was found already upgraded
    upload_open,  // an upload began and did not end upgraded: the unit is asked
    waiting,      // the last record left the unit waiting in its loader
};

// The settings and facts that the rules read besides the state. The caller keeps them.
struct PortFacts {
    bool loop = false;
    bool reflash = false;
    bool auto_recover = false;
    bool recoverable = true;     // a device of this host: the LOG can be replayed on it
    bool stopping = false;       // q was given
    bool device_present = true;  // as the caller found it for this event
    bool auto_tried = false;     // --auto-recover has been tried for this pass
    bool recover_asked = false;  // r: a recovery once the unit is found not to answer
    bool dsr_up = false;         // the last listen found DSR up (never on a pseudo-terminal)
    double settle_until = 0;     // before this, silence is a unit restarting, not a unit gone
    double check_until = 0;      // checking: the unit is asked until then
};

struct PortEvent {
    EventKind kind = EventKind::look;
    double now = 0;
    // answered: the version is the firmware file's, the version the pass began with, the
    // version the port's unit answered last (or was left with).
    bool is_target = false;
    bool is_before = false;
    bool is_known = false;
    // heard: bytes that came unasked.
    size_t bytes = 0;
    // pass_ended, recovery_ended; start.
    Ending ending = Ending::failed;
    Found found = Found::nothing;
};

enum class Action {
    none,
    listen,    // listen to the line without asking, then report heard or line_held
    probe,     // ask which unit answers (orventup --dry-run)
    pass,      // run a pass
    recovery,  // run orventup LOG (the caller first checks that the line is free)
};

// What the step adds to the port's counts (and the station report's outcome of the pass).
enum class Count {
    none,
    upgraded,
    already_upgraded,
    recovered,
    failed,
    waiting,  // the unit waits in its loader: counted as waiting until a later record says more
};

// Once a pass has failed after its LOG, how long the unit is asked before it waits in its loader:
// a unit that restarts slowly with its new firmware must be given its time.
constexpr double CHECK_SECONDS = 20;
// The wait between two looks at a unit that is being checked.
constexpr double RECHECK_SECONDS = 2;
// After an upgrade, silence is the unit restarting for this long, not the unit gone.
constexpr double SETTLE_SECONDS = 20;
// Bytes that came unasked within one listen, at or above which the unit babbles.
constexpr size_t BABBLE_BYTES = 32;
// The wait before a look at a line that was missing or held.
constexpr double RETRY_SECONDS = 1;

constexpr double NEVER = -1;  // next_look: not by itself
constexpr double KEEP = -2;   // next_look: as it was

struct Step {
    PortState state = PortState::empty;
    Action action = Action::none;
    double next_look = NEVER;  // when the port is looked at again (NEVER: not by itself)
    Count count = Count::none;
    bool settle = false;       // an upgrade ended: silence is a restart until settle_until
    bool check = false;        // a check begins: check_until is set
    bool try_auto = false;     // auto_tried is set
    bool clear_asked = false;  // recover_asked is cleared
    bool ask = false;          // recover_asked is set: r, asked first
    int row = -1;              // the rule that decided, for the tests
};

// The step of the port in state after event, under the facts; wait: the seconds between probes
// of a port that waits for its unit.
Step port_step(PortState state, const PortFacts& facts, const PortEvent& event, double wait);
// What the step sets in the facts (the settle and check times, the recovery flags) at now.
void facts_apply(PortFacts& facts, const Step& step, double now);
// How many rules there are (row runs from 0 to this less one).
int port_rules_count();

const char* port_state_words(PortState state);
constexpr size_t SHORT_WORDS = 17;
const char* port_state_short(PortState state);
// Whether the port calls for a hand: a unit to pull, a unit to recover.
bool port_state_to_pull(PortState state);
bool port_state_to_recover(PortState state);

// The counts of a port. tally_add takes one record's outcome for the station, as written into the
// station report (station_outcome): a unit counted waiting stays so until the port's next record,
// which says what became of it (a recovery: recovered; anything else: that unit failed).
struct Tally {
    int upgraded = 0, already_upgraded = 0, recovered = 0, failed = 0, waiting = 0;
    int passes = 0;
};
const char* count_word(Count count);
// The count named by a record's station_outcome; false when the word names none.
bool count_of_word(const std::string& word, Count& count);
// closes: the record tells what became of the unit that waited (a recovery, or the unit found
// answering); pass: the record is a pass's.
void tally_add(Tally& tally, Count count, bool closes, bool pass);

}  // namespace station
