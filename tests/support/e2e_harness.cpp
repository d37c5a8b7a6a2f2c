#include "support/e2e_harness.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "host/screen_log.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "support/startup_harness.h"
#include "virtual_modem/flash.h"
#include "virtual_modem/options.h"
#include "virtual_modem/samples.h"

namespace test_support {

// ---- BesideModem

BesideModem::BesideModem(const vmodem::ModemConfig& config) : modem_(config) {}

// Must run once the new machine exists, since it reads pc::now() and claims COM1. The object has
// to be owned by a shared_ptr for shared_from_this() to work.
void BesideModem::attach(pc::Time gap) {
    ++generation_;
    event_pending_ = false;
    // The time without a PC passes for the modem; whatever it says then reaches no one.
    const vmodem::Time resumed = stopped_at_ + gap;
    modem_.advance(resumed, [](uint8_t, const pc::LineFormat&) {});
    // With the clock stopped at 50 s, a gap of 30 s and a machine at 0 s, resumed and offset_ are
    // 80 s, so machine time 5 s is 85 s for the modem.
    offset_ = resumed - pc::now();
    sent_.clear();
    received_.clear();
    dtr_ = false;
    line_fault_ = LineFault::none;
    sink_ = pc::com_attach(1, shared_from_this());
    schedule();
}

void BesideModem::detach() {
    // The machine's clock must still stand at the end of the run here, because the next attach()
    // counts the gap from this value.
    stopped_at_ = modem_now();
    ++generation_;
    event_pending_ = false;
    sink_ = nullptr;
}

void BesideModem::transmit(uint8_t byte, const pc::LineFormat& format) {
    if (stop_hook_ && stop_hook_(sent_, byte)) {
        detach();
        // Nothing more reaches the disk either: what the program wrote and did not sync is lost.
        pc::dos_power_lost();
        throw PowerFailure{};
    }
    sent_.push_back(static_cast<char>(byte));
    if (line_fault_ == LineFault::gone) return;
    modem_.receive(byte, format, modem_now());
    schedule();
}

void BesideModem::modem_control(bool dtr, bool) {
    const bool raised = dtr && !dtr_;
    dtr_ = dtr;
    if (!raised || injection_.speed == 0 || sink_ == nullptr) return;
    const pc::LineFormat format = sink_->format();
    if (!(format == vmodem::line_8n1(injection_.speed))) return;
    std::weak_ptr<BesideModem> self = weak_from_this();
    const uint64_t generation = generation_;
    for (size_t i = 0; i < injection_.bytes.size(); ++i) {
        const uint8_t byte = static_cast<uint8_t>(injection_.bytes[i]);
        // With the default times the first three bytes arrive 600, 640 and 680 ms after DTR rises.
        // They go straight to the sink, past the modem and line_fault_.
        pc::event_at(pc::now() + injection_.delay + i * injection_.spacing,
                     [self, generation, byte, format] {
                         auto port = self.lock();
                         if (!port || port->generation_ != generation || !port->sink_) return;
                         port->received_.push_back(static_cast<char>(byte));
                         port->sink_->receive(byte, format);
                     });
    }
}

void BesideModem::schedule() {
    if (sink_ == nullptr) return;
    const vmodem::Time due = modem_.next_event_time();
    // At most one event stands for the modem: a byte just received may have changed its next due
    // time, so the old event gives way.
    if (event_pending_) pc::event_cancel(event_);
    event_pending_ = false;
    if (due == vmodem::NEVER) return;
    // With offset_ at 80 s, a modem event due at 85 s falls at machine time 5 s. One due before
    // the machine's time began becomes 0 here and is raised to the present by std::max below.
    const pc::Time at = due > offset_ ? due - offset_ : 0;
    std::weak_ptr<BesideModem> self = weak_from_this();
    const uint64_t generation = generation_;
    event_ = pc::event_at(std::max(at, pc::now()), [self, generation] {
        auto port = self.lock();
        if (!port || port->generation_ != generation) return;
        port->event_pending_ = false;
        port->deliver();
    });
    event_pending_ = true;
}

void BesideModem::deliver() {
    // The port hears the bytes only once the modem is done handing them out.
    std::vector<std::pair<uint8_t, pc::LineFormat>> bytes;
    modem_.advance(modem_now(), [&](uint8_t byte, const pc::LineFormat& format) {
        bytes.emplace_back(byte, format);
    });
    if (line_fault_ == LineFault::gone || line_fault_ == LineFault::replies_lost) bytes.clear();
    for (const auto& [byte, format] : bytes) {
        received_.push_back(static_cast<char>(byte));
        if (sink_ != nullptr) sink_->receive(byte, format);
    }
    if (line_fault_ == LineFault::noise && !bytes.empty()) noise_after(bytes.back().second);
    schedule();
}

// The noise comes once the modem has paused for a few character times after what it said.
void BesideModem::noise_after(const pc::LineFormat& format) {
    // Each burst makes the noise event of the one before stale. If bytes come one at a time, less
    // than three character times apart, only the last one's event finds bursts_ unchanged and
    // sends the noise.
    const uint64_t said = ++bursts_;
    std::weak_ptr<BesideModem> self = weak_from_this();
    const uint64_t generation = generation_;
    pc::event_at(pc::now() + 3 * pc::character_nanos(format), [self, generation, said, format] {
        auto port = self.lock();
        if (!port || port->generation_ != generation || port->bursts_ != said || !port->sink_)
            return;
        for (char c : vmodem::TEXT_NOISE) {
            port->received_.push_back(c);
            port->sink_->receive(static_cast<uint8_t>(c), format);
        }
    });
}

// ---- Stop hooks

namespace {

// Follows the lines the program sends, judging each by its first RECORD_HEAD characters: whether
// the line under way is the occurrence-th one for which is_target holds.
struct LineFollower {
    LineFollower(std::function<bool(const std::string&)> target, int nth)
        : is_target(std::move(target)), occurrence(nth) {}

    std::function<bool(const std::string&)> is_target;
    int occurrence;
    std::string line;
    int matched = 0;
    bool in_target = false;

    static bool ends_line(uint8_t next) { return next == '\r' || next == '\n'; }
    // Takes the next byte; a line end starts the next line.
    void take(uint8_t next) {
        if (ends_line(next)) {
            line.clear();
            in_target = false;
            return;
        }
        line.push_back(static_cast<char>(next));
        // Tested at exactly RECORD_HEAD characters, so a line is judged once and a shorter one
        // never. With occurrence 2, the second match sets in_target, and a third makes matched 3
        // and leaves it false.
        if (line.size() == RECORD_HEAD && is_target(line)) in_target = ++matched == occurrence;
    }
};

}  // namespace

StopHook stop_in_line(std::function<bool(const std::string& head)> is_target, int occurrence,
                      size_t chars) {
    auto follower = std::make_shared<LineFollower>(std::move(is_target), occurrence);
    // in_target cannot be set before RECORD_HEAD characters, so a smaller count would never match.
    chars = std::max(chars, RECORD_HEAD);
    return [=](const std::string&, uint8_t next) {
        // Tested before take(): with chars 12, twelve characters have gone out and the thirteenth
        // is stopped. If the target line ends at or before chars, its end passes and the run goes
        // on.
        if (!LineFollower::ends_line(next) && follower->in_target && follower->line.size() == chars)
            return true;
        follower->take(next);
        return false;
    };
}

StopHook stop_after(size_t bytes) {
    // stop_after(5) lets five bytes through and stops the sixth; stop_after(0) stops the first.
    return [bytes](const std::string& sent, uint8_t) { return sent.size() >= bytes; };
}

StopHook when_line_ends(std::function<bool(const std::string& head)> is_target, int occurrence,
                        std::function<void()> action) {
    auto follower = std::make_shared<LineFollower>(std::move(is_target), occurrence);
    return [=](const std::string&, uint8_t next) {
        // Must come before take(), which clears in_target at the line end. For a CR and LF pair
        // the action runs at the CR, and the LF finds in_target false.
        if (LineFollower::ends_line(next) && follower->in_target) action();
        follower->take(next);
        return false;
    };
}

StopHook when_sent(const std::string& text, int occurrence, std::function<void()> action) {
    auto seen = std::make_shared<int>(0);
    return [=](const std::string& sent, uint8_t next) {
        if (*seen >= occurrence || text.empty() || next != static_cast<uint8_t>(text.back())) {
            return false;
        }
        const size_t before = text.size() - 1;
        // For the text OK, next is K and sent must end in O. Matches may overlap: sending AAA
        // completes AA twice.
        if (sent.size() >= before &&
            sent.compare(sent.size() - before, before, text, 0, before) == 0 &&
            ++*seen == occurrence) {
            action();
        }
        return false;
    };
}

std::function<bool(const std::string&)> record_at(uint32_t address) {
    char head[16];
    std::snprintf(head, sizeof head, "%08X", address);
    const std::string wanted = head;
    return [wanted](const std::string& line) {
        // Two characters of type and two of count come first, so the address takes places 4 to 11,
        // which completes the RECORD_HEAD characters. Address 0x10000 is sought as 00010000.
        return line.rfind("S3", 0) == 0 && line.compare(4, 8, wanted) == 0;
    };
}

std::function<bool(const std::string&)> end_record() {
    return [](const std::string& line) { return line.rfind("S7", 0) == 0; };
}

// ---- E2eRun

int E2eRun::screen_with(const std::string& text, int from) const {
    for (size_t i = static_cast<size_t>(from); i < screens.size(); ++i) {
        if (screens[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

int E2eRun::row_of(const std::string& text) const {
    const int screen = screen_with(text);
    // Only the first screen with the text is searched, and rows count from 0. Text that runs
    // across a row end is found by screen_with() but in no row, giving -1.
    if (screen < 0) return -1;
    std::istringstream rows(screens[static_cast<size_t>(screen)]);
    std::string row;
    for (int y = 0; std::getline(rows, row); ++y) {
        if (row.find(text) != std::string::npos) return y;
    }
    return -1;
}

std::string E2eRun::screens_text() const {
    std::string all;
    for (size_t i = 0; i < screens.size(); ++i)
        all += "--- screen " + std::to_string(i) + "\n" + screens[i];
    return all;
}

namespace {

// The screen log's snapshots, each without its header line, and the times in the headers.
void screens_from_log(const std::string& path, E2eRun& run) {
    std::ifstream in(path);
    const std::string header = "--- screen at ";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(header, 0) == 0) {
            run.screens.emplace_back();
            run.screen_seconds.push_back(std::stod(line.substr(header.size())));
        } else if (!run.screens.empty()) {
            run.screens.back() += line + "\n";
        }
    }
}

vmodem::ModemConfig modem_config(const std::string& options) {
    vmodem::ModemConfig config;
    std::string error;
    if (!vmodem::parse_modem_options(options, config, error)) {
        throw std::runtime_error("modem options: " + error);
    }
    return config;
}

}  // namespace

std::vector<ScriptKey> keys_to_the_main_menu() {
    return {{keys::ENTER, ""}, {keys::ENTER, "Press <ENTER> To Continue"}};
}

E2eOptions key_to_exit() {
    E2eOptions options;
    options.keys = {{keys::ENTER, " Press any Key To Exit "}};
    return options;
}

// ---- E2eSession

E2eSession::E2eSession(const std::string& modem_options)
    : port_(std::make_shared<BesideModem>(modem_config(modem_options))) {
    directory_.enter();
}

void E2eSession::write_bootstrap_files() const {
    vmodem::write_bootstrap_file(directory_.path() + "/" + vmodem::bootstrap_file_name('S'), 'S');
    vmodem::write_bootstrap_file(directory_.path() + "/" + vmodem::bootstrap_file_name('P'), 'P');
}

void E2eSession::write_firmware(const std::string& version, int records) const {
    vmodem::write_firmware_file(directory_.path() + "/" + firmware_name(version), version, records);
}

void E2eSession::write_usual_files() const {
    write_bootstrap_files();
    write_firmware("V1.300-V34_DS");
    write_firmware("V1.300-V34_DP");
}

std::string E2eSession::firmware_name(const std::string& version) {
    return vmodem::firmware_file_name(version);
}

E2eRun E2eSession::run(const std::vector<std::string>& args, const E2eOptions& options) {
    const std::string log = logs_.path() + "/screens.txt";
    std::remove(log.c_str());
    E2eRun run;
    std::vector<StopHook> hooks = options.watches;
    if (options.stop) hooks.push_back(options.stop);
    port_->stop_hook_set([hooks](const std::string& sent, uint8_t next) {
        bool stop = false;
        for (const StopHook& hook : hooks)
            stop = hook(sent, next) || stop;
        return stop;
    });
    port_->injection_set(options.inject);
    std::vector<std::string> key_screens;
    std::vector<ScreenCells> key_cells;
    try {
        const ProgramRun done = program_run(args, options.machine, [&] {
            if (options.machine_setup) options.machine_setup();
            port_->attach(options.gap);
            port_->line_fault_set(options.line_fault);
            host::screen_log_start(log.c_str());
            keys_script(options.keys, &key_cells, &key_screens);
        });
        run.exit_code = done.exit_code;
        run.out = done.out;
        port_->detach();
    } catch (const PowerFailure&) {
        run.stopped_dead = true;
        run.out = pc::console_output();
    } catch (const pc::MachineTimeout&) {
        // A program that hangs (a wait nothing ends) is a failure the test reports.
        run.timed_out = true;
        run.out = pc::console_output();
        port_->detach();
    }
    run.machine_time = pc::now();
    host::screen_log_stop();
    run.key_screens = key_screens;
    run.key_cells = key_cells;
    screens_from_log(log, run);
    run.sent = port_->sent();
    run.received = port_->received();
    port_->stop_hook_set({});
    port_->injection_set({});
    return run;
}

std::string E2eSession::flash_differs_from(const std::string& file_name) const {
    return vmodem::flash_differs_from_file(port_->modem().flash(),
                                           directory_.path() + "/" + file_name);
}

std::string E2eSession::first_record(const std::string& file_name) const {
    std::string text = directory_.read(file_name);
    // Without a line end find_first_of() gives npos, and substr() then keeps the whole text.
    return text.substr(0, text.find_first_of("\r\n"));
}

std::string printable(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

// Each search starts after the part before it, so parts may not share characters: AB then BC is
// not found in ABC. An empty list gives true.
bool sent_in_order(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos) return false;
        at += part.size();
    }
    return true;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t count = 0;
    // Moves on by the whole length, so AA occurs twice in AAAA. This needs at least one character
    // in what, or the search would not advance.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++count;
    return count;
}

}  // namespace test_support
