// The progress lines of a run without a screen (see run_progress.h).
#include "apps/orventup/run_progress.h"

#include <unistd.h>

#include <cerrno>

#include "apps/orventup/pass_json.h"
#include "apps/orventup/run_report.h"
#include "driver/pass_record.h"
#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "host/display.h"
#include "host/shown_text.h"
#include "line/serial_line.h"
#include "machine/platform.h"
#include "pc/bus.h"

namespace {

// On a terminal the counter is drawn again at most this often (four times a second).
constexpr pc::Time REDRAW_GAP = pc::NANOS_PER_SECOND / 4;

struct Progress {
    bool wanted = false;
    bool decided = false;  // whether a screen is drawn was seen, at the first stage
    bool on = false;
    int fd = STDERR_FILENO;
    bool terminal = false;  // fd is a terminal: the counter is redrawn in place
    RunStage stage = RunStage::search;
    bool counted = false;  // the stage's records are counted (the firmware upload)
    int16_t records = 0;
    int16_t last_counter = 0;
    int last_tenth = 0;
    // The counter line on a terminal: drawn and not yet ended, its length, when it was drawn, and
    // a counter held back by the gap.
    bool line_open = false;
    size_t line_length = 0;
    pc::Time drawn_at = 0;
    bool drawn_once = false;
    bool behind = false;
    std::vector<std::string> kept;
    ComDevices devices;
    uint16_t pass = 1;
};

Progress progress;

void put(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(progress.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // standard error gone: the run goes on without its lines
        done += static_cast<size_t>(n);
    }
}

std::string prefix() {
    return progress.pass > 1 ? "orventup: pass " + std::to_string(progress.pass) + ": "
                             : std::string("orventup: ");
}

void counter_draw() {
    const std::string text = prefix() + "firmware: record " +
                             std::to_string(progress.last_counter) + " of " +
                             std::to_string(progress.records);
    std::string drawn = "\r" + text;
    if (text.size() < progress.line_length) drawn.append(progress.line_length - text.size(), ' ');
    put(drawn);
    progress.line_open = true;
    progress.line_length = text.size();
    progress.drawn_at = pc::now();
    progress.drawn_once = true;
    progress.behind = false;
}

// Whatever follows a counter line starts on a line of its own, after the last counter.
void counter_line_end() {
    if (progress.behind) counter_draw();
    if (progress.line_open) put("\n");
    progress.line_open = false;
    progress.line_length = 0;
}

void line(const std::string& text) {
    counter_line_end();
    put(prefix() + text + "\n");
}

// A port as the result line names it, with the device behind its COM number as given.
std::string port_named(uint16_t address, uint16_t irq) {
    const int com = com_of_address(address);
    return host::shown_text(port_text(address, irq, com != 0 ? progress.devices[com - 1] : ""));
}

bool decided_on() {
    if (!progress.decided) {
        progress.decided = true;
        progress.on = progress.wanted && !host::display_drawing();
    }
    return progress.on;
}

void stage_begun(RunStage stage, int16_t records = 0) {
    if (!decided_on()) return;
    const RunStage before = progress.stage;
    progress.stage = stage;
    progress.counted = false;
    switch (stage) {
        case RunStage::search:
            line(run_settings.port_address != 0
                     ? "looking for the modem on " + port_named(line_address, line_irq)
                     : "searching for the modem at each port "
                       "address and IRQ");
            break;
        case RunStage::identification:
            break;  // told by modem_found
        case RunStage::checking_files:
            line("checking the files: firmware " + host::shown_text(run_settings.firmware_file));
            break;
        case RunStage::download_entry:
            line(std::string(before == RunStage::checking_files ? "the files passed their check; "
                                                                : "") +
                 "switching the modem into its download mode");
            break;
        case RunStage::bootstrap:
            line("sending the bootstrap loader: " + std::to_string(records) + " records");
            break;
        case RunStage::firmware:
        case RunStage::resident:
            line(std::string(stage == RunStage::resident
                                 ? "sending the firmware to the resident loader: "
                                 : "sending the firmware: ") +
                 std::to_string(records) + " records");
            progress.counted = true;
            progress.records = records;
            progress.last_counter = 0;
            progress.last_tenth = 0;
            progress.drawn_once = false;
            break;
        case RunStage::erase:
            line("erasing the flash");
            // The counter goes on after the erase, under it.
            progress.counted = true;
            progress.stage = before;
            break;
        case RunStage::result:
            counter_line_end();
            break;
    }
}

void modem_found(const char* family, const char* version, uint16_t address, uint16_t irq) {
    if (!decided_on()) return;
    progress.stage = RunStage::identification;
    progress.counted = false;
    line("found a " + std::string(family) + " modem on " + port_named(address, irq) + ": " +
         host::shown_text(version));
}

void records_counted(int16_t counter, int16_t records) {
    if (!decided_on() || !progress.counted || records <= 0) return;
    // A loader that asks for the file again starts the count over.
    if (counter < progress.last_counter) progress.last_tenth = 0;
    progress.last_counter = counter;
    progress.records = records;
    if (progress.terminal) {
        progress.behind = true;
        if (!progress.drawn_once || pc::now() - progress.drawn_at >= REDRAW_GAP) counter_draw();
        return;
    }
    const int tenth = static_cast<int>(counter) * 10 / records;
    if (tenth <= progress.last_tenth) return;
    progress.last_tenth = tenth;
    line("firmware: record " + std::to_string(counter) + " of " + std::to_string(records));
}

// The watch on the run's events (driver/run_events.h): every stage and every record counter.
class ProgressWatch final : public RunEventsOutput {
  public:
    void stage(uint16_t pass, RunStage stage) override {
        progress.pass = pass;
        stage_begun(stage);
    }
    void identified(uint16_t pass, const char* family, const char* version, uint16_t address,
                    uint16_t irq) override {
        progress.pass = pass;
        modem_found(family, version, address, irq);
    }
    void upload(uint16_t pass, RunStage stage, int16_t records) override {
        progress.pass = pass;
        stage_begun(stage, records);
    }
    void records(uint16_t pass, RunStage, int16_t record, int16_t records) override {
        progress.pass = pass;
        records_counted(record, records);
    }
    void pass_end(const PassRecord&) override {}  // told by the host's result lines
};

ProgressWatch watch;

}  // namespace

void progress_start(bool wanted, int fd, const ComDevices& devices) {
    progress = Progress{};
    progress.wanted = wanted;
    progress.fd = fd;
    progress.terminal = ::isatty(fd) == 1;
    progress.devices = devices;
    run_events_watch_set(&watch);
}

void progress_pass_ended(const std::vector<std::string>& result_lines) {
    progress.kept = result_lines;
}

void progress_pass_begun() {
    if (progress.on) {
        counter_line_end();
        // As the host's own result lines: what they hold of outside is shown safely.
        for (const std::string& kept : progress.kept)
            put(host::shown_text(kept) + "\n");
    }
    progress.kept.clear();
}

void progress_finish() {
    if (progress.on) counter_line_end();
    progress.kept.clear();
    run_events_watch_set(nullptr);
}
