// The machine clock and its one event scheduler. In virtual time the clock stands still while the
// program runs, except that each port access costs a microsecond, and a halt takes the host input
// that is there already and jumps the clock to the next event. In real time it is the host's
// monotonic clock, and a halt sleeps in ppoll() on the watched host descriptors until the next
// event is due or input arrives. While the program only reads the refresh toggle, the real-time
// clock may run ahead of the host's and catch up in one sleep before anything else happens
// (clock_run_ahead).
//
// The clock also keeps the time the CPU was there to run (present_time): machine time less the
// stretches in which the host kept it away. On a PC the program is interrupted between any two
// instructions; here only at fixed points, so where two fixed points lie further apart than the
// program's own steps ever take (the host preempted the process, or did work of its own), the
// rest is time in which no handler could have run. So is the lateness of a halt's wake. Devices
// that give the program a time to act (the UART's character time to read RBR) count it in present
// time, so the host's lateness is not the program's. In virtual time the CPU is always there,
// unless a test sends the host away (machine_host_away).
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pc/internal/core.h"
#include "pc/machine.h"

namespace pc {
namespace {

constexpr Time PORT_ACCESS_TIME = NANOS_PER_MICRO;
// Real time: how long the CPU counts as running after it was last seen at a fixed point (or after
// the wake its halt asked for); the rest of a longer stretch was the host's. The program's steps
// between two port accesses take a few microseconds on the host; a preempted process is away for
// hundreds of microseconds or more.
constexpr Time PRESENT_SLACK = 50 * NANOS_PER_MICRO;

struct Watch {
    int fd;
    short events;
    std::function<void(short)> ready;
};

struct Clock {
    bool virtual_mode = true;
    Time virtual_now = 0;
    Time limit = TIME_NEVER;
    Time host_start = 0;
    // Real time only: the machine time that the clock ran ahead to, past the host's (0 when not
    // ahead). now() is the later of the two.
    Time ahead_to = 0;
    // The machine time the host kept the CPU away, in all; and when it was last seen running.
    Time away = 0;
    Time last_seen = 0;
    // Keyed by due time, then by id: events due at the same time run in the order made.
    std::map<std::pair<Time, EventId>, std::function<void()>> events;
    std::unordered_map<EventId, Time> due_of;
    std::vector<Watch> watches;
    std::vector<std::function<void()>> idle_hooks;
};

// Never destroyed: a device that other statics hold closes at the process's exit, and takes its
// descriptor out of the watches then, whichever static goes first.
Clock& machine_clock = *new Clock();
// Ids stay unique across machine resets, so a stale id cancels nothing of a new machine.
EventId next_event_id = 1;

Time host_monotonic() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Time(ts.tv_sec) * NANOS_PER_SECOND + Time(ts.tv_nsec);
}

Time host_now() {
    return host_monotonic() - machine_clock.host_start;
}

// The CPU is seen running at a fixed point: of the stretch since it was last seen, what is longer
// than its own steps take was the host's.
void seen_running() {
    const Time at = now();
    if (at > machine_clock.last_seen + PRESENT_SLACK)
        machine_clock.away += at - machine_clock.last_seen - PRESENT_SLACK;
    machine_clock.last_seen = std::max(machine_clock.last_seen, at);
}

// Sleeps until the host's clock has reached the time the machine ran ahead to: once per run
// ahead, however many reads it took. A signal that cuts the sleep short resumes it.
void catch_up() {
    if (machine_clock.ahead_to == 0) return;
    const Time until = machine_clock.host_start + machine_clock.ahead_to;
    timespec at{static_cast<time_t>(until / NANOS_PER_SECOND),
                static_cast<long>(until % NANOS_PER_SECOND)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    machine_clock.ahead_to = 0;
}

Time next_due() {
    return machine_clock.events.empty() ? TIME_NEVER : machine_clock.events.begin()->first.first;
}

// Runs every event due at or before until, in order; in virtual time the clock shows each
// event's own time while it runs. True when any ran.
bool run_events(Time until) {
    bool ran = false;
    while (!machine_clock.events.empty()) {
        auto first = machine_clock.events.begin();
        auto [when, id] = first->first;
        if (when > until) break;
        if (machine_clock.virtual_mode)
            machine_clock.virtual_now = std::max(machine_clock.virtual_now, when);
        std::function<void()> callback = std::move(first->second);
        machine_clock.events.erase(first);
        machine_clock.due_of.erase(id);
        callback();
        ran = true;
    }
    return ran;
}

void advance_to(Time target) {
    if (target > machine_clock.limit) {
        run_events(machine_clock.limit);
        machine_clock.virtual_now = std::max(machine_clock.virtual_now, machine_clock.limit);
        throw MachineTimeout{machine_clock.limit};
    }
    run_events(target);
    machine_clock.virtual_now = std::max(machine_clock.virtual_now, target);
}

void run_idle_hooks() {
    // By index: a hook may add another.
    for (size_t i = 0; i < machine_clock.idle_hooks.size(); ++i) {
        std::function<void()> hook = machine_clock.idle_hooks[i];
        hook();
    }
}

void dispatch_ready(const std::vector<pollfd>& polled) {
    for (const pollfd& p : polled) {
        if (p.revents == 0) continue;
        // Looked up again: an earlier callback may have dropped or replaced this watch.
        auto watch = std::find_if(machine_clock.watches.begin(), machine_clock.watches.end(),
                                  [&](const Watch& w) { return w.fd == p.fd; });
        if (watch == machine_clock.watches.end()) continue;
        std::function<void(short)> ready = watch->ready;
        ready(p.revents);
    }
}

std::vector<pollfd> watched() {
    std::vector<pollfd> polled;
    for (const Watch& w : machine_clock.watches)
        polled.push_back(pollfd{w.fd, w.events, 0});
    return polled;
}

// What the watched descriptors have ready now, without waiting.
void take_ready_input() {
    if (machine_clock.watches.empty()) return;
    std::vector<pollfd> polled = watched();
    timespec at_once{};
    if (ppoll(polled.data(), polled.size(), &at_once, nullptr) > 0) dispatch_ready(polled);
}

void idle_virtual(Time deadline) {
    // Host input that is there already (keys from a file) is taken without waiting for any: it
    // comes at the first halt after it is there, the same in every run.
    take_ready_input();
    run_idle_hooks();
    Time target = std::min(next_due(), deadline);
    // Nothing will ever happen again: the program waits for what cannot come.
    if (target == TIME_NEVER) throw MachineTimeout{machine_clock.virtual_now};
    advance_to(std::max(target, machine_clock.virtual_now));
}

void idle_real(Time deadline) {
    seen_running();
    if (next_due() <= now()) {
        // Late for something due (the host ran us late): input that came meanwhile is taken
        // first. It arrived before the host let us look, and an XOFF must stop the transmitter
        // before the character that was due to end after it.
        take_ready_input();
        run_events(now());
        return;
    }
    run_idle_hooks();
    Time wake = std::min(next_due(), deadline);
    std::vector<pollfd> polled = watched();
    Time wait = TIME_NEVER;
    if (wake != TIME_NEVER) {
        Time at = now();
        wait = wake > at ? wake - at : 0;
    }
    wait = halt_sleep_time(wait);
    timespec timeout{};
    timespec* timeout_pointer = nullptr;
    if (wait != TIME_NEVER) {
        timeout.tv_sec = static_cast<time_t>(wait / NANOS_PER_SECOND);
        timeout.tv_nsec = static_cast<long>(wait % NANOS_PER_SECOND);
        timeout_pointer = &timeout;
    }
    int ready = ppoll(polled.data(), polled.size(), timeout_pointer, nullptr);
    // Halted, the CPU is there until the wake it asked for; input may have ended the halt at any
    // moment, and then it was there all along. Past the wake the host was late.
    machine_clock.last_seen =
        ready > 0 ? now() : std::max(machine_clock.last_seen, std::min(now(), wake));
    seen_running();
    if (ready > 0) dispatch_ready(polled);
    run_events(now());
}

}  // namespace

Time now() {
    return machine_clock.virtual_mode ? machine_clock.virtual_now
                                      : std::max(host_now(), machine_clock.ahead_to);
}

Time present_time() {
    if (machine_clock.virtual_mode) return machine_clock.virtual_now - machine_clock.away;
    // Also within a stretch not yet ended by a fixed point: the host may have preempted the
    // process inside this one, between its look at the clock and the event that asks.
    return std::min(now(), machine_clock.last_seen + PRESENT_SLACK) - machine_clock.away;
}

bool virtual_time() {
    return machine_clock.virtual_mode;
}

EventId event_at(Time when, std::function<void()> callback) {
    EventId id = next_event_id++;
    machine_clock.events.emplace(std::make_pair(when, id), std::move(callback));
    machine_clock.due_of.emplace(id, when);
    return id;
}

void event_cancel(EventId id) {
    auto found = machine_clock.due_of.find(id);
    if (found == machine_clock.due_of.end()) return;
    machine_clock.events.erase({found->second, id});
    machine_clock.due_of.erase(found);
}

void host_fd_watch(int fd, short events, std::function<void(short revents)> ready) {
    host_fd_unwatch(fd);
    machine_clock.watches.push_back(Watch{fd, events, std::move(ready)});
}

void host_fd_unwatch(int fd) {
    std::erase_if(machine_clock.watches, [fd](const Watch& w) { return w.fd == fd; });
}

void idle_hook_add(std::function<void()> hook) {
    machine_clock.idle_hooks.push_back(std::move(hook));
}

void clock_port_access() {
    if (machine_clock.virtual_mode) {
        advance_to(machine_clock.virtual_now + PORT_ACCESS_TIME);
    } else {
        catch_up();
        seen_running();
        run_events(now());
    }
}

bool clock_run_ahead() {
    if (machine_clock.virtual_mode) return false;
    // A port access of machine time, as in virtual time; never up to an event, which may raise a
    // request or change what a device shows: that one is met with the host's clock caught up.
    const Time target = now() + PORT_ACCESS_TIME;
    if (target >= next_due()) return false;
    machine_clock.ahead_to = target;
    // Running ahead, the CPU is there: only a late catch-up is the host's.
    machine_clock.last_seen = std::max(machine_clock.last_seen, target);
    return true;
}

void clock_catch_up() {
    if (!machine_clock.virtual_mode) catch_up();
}

void clock_idle(Time deadline) {
    if (machine_clock.virtual_mode) {
        idle_virtual(deadline);
    } else {
        catch_up();
        idle_real(deadline);
    }
}

void clock_reset(const MachineOptions& options) {
    machine_clock = Clock{};
    machine_clock.virtual_mode = options.virtual_time;
    machine_clock.limit = options.virtual_time ? options.virtual_time_limit : TIME_NEVER;
    machine_clock.host_start = host_monotonic();
}

void machine_host_away(Time duration) {
    if (!machine_clock.virtual_mode) return;
    // The clock moves on and nothing runs: what falls due meanwhile runs, late, at the next fixed
    // point, as after a preemption on the host.
    machine_clock.virtual_now += duration;
    machine_clock.away += duration;
}

void machine_run_for(Time duration) {
    Time target = now() + duration;
    interrupts_take();
    while (now() < target) {
        clock_idle(target);
        interrupts_take();
    }
}

}  // namespace pc
