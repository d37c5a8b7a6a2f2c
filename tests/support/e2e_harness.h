// Whole runs of the program, end to end on the virtual-time machine: run_program with an argument
// vector in a scratch directory, the virtual modem behind COM1, a scripted keyboard, and a record
// of what the user saw (every screen that settled) and of what crossed the line.
//
// The modem lives beside the PC, not in it: it keeps its state, its flash and its clock from one
// run to the next, as a modem does when the PC is switched off, rebooted or crashes. A run can be
// stopped dead (as by a power failure of the PC: no shutdown, nothing more sent) at a chosen byte
// on the line; the next run in the same session then finds the modem as that left it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/machine.h"
#include "pc/serial_backend.h"
#include "support/process_harness.h"
#include "support/screen_harness.h"
#include "support/startup_harness.h"
#include "virtual_modem/vmodem.h"

namespace test_support {

// What the program has sent on the line in this run so far, and the byte about to go out. A stop
// hook returns true to cut the run off before that byte reaches the modem.
using StopHook = std::function<bool(const std::string& sent, uint8_t next)>;

// Thrown out of the run by a stop hook: the PC's power is gone.
struct PowerFailure {};

// A stop hook that cuts the run off inside the occurrence-th line (counted from 1 in this run)
// for which is_target holds, once chars of it have gone out. The line is judged by its first
// RECORD_HEAD characters (type, count and address of a record), so chars is at least that.
constexpr size_t RECORD_HEAD = 12;
StopHook stop_in_line(std::function<bool(const std::string& head)> is_target, int occurrence = 1,
                      size_t chars = RECORD_HEAD);
// A stop hook that cuts the run off once the program has put bytes bytes on the line this run,
// as it is about to send the next one.
StopHook stop_after(size_t bytes);
// A watch of the line that runs action once, as the occurrence-th line for which is_target holds
// is about to end: before the modem hears the first CR or LF after it.
StopHook when_line_ends(std::function<bool(const std::string& head)> is_target, int occurrence,
                        std::function<void()> action);
// Targets: an S3 record of the given address, and an S7 record.
std::function<bool(const std::string&)> record_at(uint32_t address);
std::function<bool(const std::string&)> end_record();

// Bytes put on the line from the modem's side each time the program opens it at a speed, as if
// the modem sent them: delay after the line is opened, then one every spacing.
struct Injection {
    uint32_t speed = 0;  // 0: none
    std::string bytes;
    pc::Time delay = 600 * pc::NANOS_PER_MILLI;
    pc::Time spacing = 40 * pc::NANOS_PER_MILLI;
};

// A watch of the line (a StopHook that never stops): runs action once, as the program is about to
// send the last byte of text for the occurrence-th time (before the modem hears that byte).
StopHook when_sent(const std::string& text, int occurrence, std::function<void()> action);

// Faults of the line itself, between the PC and the modem, from the moment they are set until the
// next attach (a new run finds the line whole again).
enum class LineFault {
    none,
    gone,          // the line device is gone: nothing passes either way, the modem lives on
    replies_lost,  // the modem hears everything, nothing it says reaches the PC
    noise,         // line noise follows each burst of what the modem says
};

// The modem behind COM1 of each machine a session builds: the virtual modem seen through a clock
// of its own (machine time plus the time that passed in earlier runs and between them), with a
// record of the line.
class BesideModem : public pc::SerialBackend, public std::enable_shared_from_this<BesideModem> {
  public:
    explicit BesideModem(const vmodem::ModemConfig& config);

    // Behind COM1 of the machine just built, after `gap` of the modem's time without a PC (what
    // the modem sends meanwhile is lost); the line record starts afresh.
    void attach(pc::Time gap);
    // The modem's clock stops where the run ended.
    void detach();

    void transmit(uint8_t byte, const pc::LineFormat& format) override;
    // The program opening the line raises DTR: the moment injected bytes are timed from.
    void modem_control(bool dtr, bool rts) override;

    vmodem::VirtualModem& modem() { return modem_; }
    const std::string& sent() const { return sent_; }
    const std::string& received() const { return received_; }
    void stop_hook_set(StopHook hook) { stop_hook_ = std::move(hook); }
    void injection_set(Injection injection) { injection_ = std::move(injection); }
    void line_fault_set(LineFault fault) { line_fault_ = fault; }

  private:
    vmodem::Time modem_now() const { return pc::now() + offset_; }
    void schedule();
    void deliver();
    void noise_after(const pc::LineFormat& format);

    vmodem::VirtualModem modem_;
    pc::SerialPortSink* sink_ = nullptr;
    pc::EventId event_ = 0;
    bool event_pending_ = false;
    uint64_t generation_ = 0;  // events of an earlier machine find a newer generation and stop
    vmodem::Time offset_ = 0;
    vmodem::Time stopped_at_ = 0;
    std::string sent_;
    std::string received_;
    StopHook stop_hook_;
    Injection injection_;
    bool dtr_ = false;
    LineFault line_fault_ = LineFault::none;
    uint64_t bursts_ = 0;  // what the modem said, counted, so noise waits for a pause
};

// What one run left behind.
struct E2eRun {
    int exit_code = -1;  // -1 when the run was stopped dead
    bool stopped_dead = false;
    bool timed_out = false;                // the machine's time limit ran out: the program hung
    std::string out;                       // standard output
    std::vector<std::string> screens;      // every screen that settled, in order (screen log form)
    std::vector<double> screen_seconds;    // machine time at which each screen had settled
    std::vector<std::string> key_screens;  // the screen at each scripted key
    std::vector<ScreenCells> key_cells;    // the same, as the text memory's cells
    std::string sent;                      // what the program sent to the modem
    std::string received;                  // what the modem sent to the program
    pc::Time machine_time = 0;             // how long the run lasted on the machine

    // The row of the first settled screen on which text stands, or -1.
    int row_of(const std::string& text) const;
    // The first settled screen showing text, or -1.
    int screen_with(const std::string& text, int from = 0) const;
    bool shows(const std::string& text) const { return screen_with(text) >= 0; }
    // The screens, for a failure message.
    std::string screens_text() const;
};

struct E2eOptions {
    std::vector<ScriptKey> keys;  // the scripted keyboard
    pc::MachineOptions machine;
    pc::Time gap = 30 * pc::NANOS_PER_SECOND;  // the modem's time since the last run
    StopHook stop;                             // cuts the run off; none by default
    std::vector<StopHook> watches;             // further watches of the line
    Injection inject;
    LineFault line_fault = LineFault::none;  // the line's fault from the start of the run
    std::function<void()> machine_setup;     // prepares the fresh machine before the run
};

// Scripted keys that end the banner and accept the start page: the main menu comes next.
std::vector<ScriptKey> keys_to_the_main_menu();
// A run whose one key answers " Press any Key To Exit " (a stop, result box or failure page).
E2eOptions key_to_exit();

// A scratch directory made the current directory, and the modem beside the PC.
class E2eSession {
  public:
    explicit E2eSession(const std::string& modem_options = "");

    ScratchDirectory& directory() { return directory_; }
    vmodem::VirtualModem& modem() { return port_->modem(); }
    BesideModem& port() { return *port_; }

    // The two bootstrap files and firmware files of the versions given (records counted as the
    // program counts them, the end record included).
    void write_bootstrap_files() const;
    void write_firmware(const std::string& version, int records = 120) const;
    // Both bootstrap files and a firmware file V1.300 for each family.
    void write_usual_files() const;
    // The firmware file name of a version ("V1.300-V34_DS" is V34130DS.S37).
    static std::string firmware_name(const std::string& version);

    E2eRun run(const std::vector<std::string>& args, const E2eOptions& options = {});

    // "" when the flash holds exactly the image of the file; else what differs.
    std::string flash_differs_from(const std::string& file_name) const;
    // The first line of a file in the directory, without its line end.
    std::string first_record(const std::string& file_name) const;

  private:
    ScratchDirectory directory_;
    ScratchDirectory logs_;
    std::shared_ptr<BesideModem> port_;
};

// Line bytes made readable: control characters as \r, \n or \xNN.
std::string printable(const std::string& bytes);
// True when the parts occur in text one after another, in this order.
bool sent_in_order(const std::string& text, const std::vector<std::string>& parts);
// How often what occurs in text (not overlapping).
size_t count_of(const std::string& text, const std::string& what);

}  // namespace test_support
