// The virtual modem: a V.34 modem of our own, modelled at the level of bytes on its serial line.
// It knows nothing of the updater. Bytes reach it with the speed and framing they were sent at
// and the machine time they arrived (receive); it answers with bytes paced at its line's character
// time, handed out by advance as each one completes on the wire. Between the two, the owner asks
// next_event_time when something will next happen and calls advance then.
//
// What it does, mode by mode:
// - Command mode: AT commands, autobauding on the "A" at any speed up to the maximum (nothing
//   above it is heard), echo and result codes per E and Q, ATI3 (firmware version) and ATI4
//   (maker).
// - Download mode (after AT**): loads the bootstrap loader's records into RAM, a "." for each
//   good S3 record; the S7 record starts the bootstrap loader when the image is whole, and
//   otherwise throws it away and restarts with the firmware in the flash, which it never touched.
// - Bootstrap loader: erases the flash on the first record of a pass, programs each good S3 record
//   and answers "."; after the S7 record it reports success when the pass was good and the image
//   whole, and restarts with the new firmware; otherwise it reports failure and waits for another
//   pass. It never gives up waiting.
// - Resident loader (after AT**0, AT**1 or AT**2, on the early parallel firmware): records framed
//   by CR LF into a small input buffer drained at its programming speed, paced with XOFF at three
//   quarters full and XON when drained; silent while all is well, an error line after the S7 record
//   when something was bad, a restart with the new firmware otherwise. When records stop, it falls
//   back to 9600 bit/s and sends XON about every 100 ms until they come again.
// A loader hears only bytes at its own speed and framing (8N1).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/serial_backend.h"
#include "virtual_modem/bootstrap_image.h"
#include "virtual_modem/flash.h"

namespace vmodem {

// Machine time in nanoseconds, the clock of the emulated PC.
using Time = uint64_t;
constexpr Time NANOS_PER_MILLI = 1000 * 1000;
constexpr Time NANOS_PER_SECOND = 1000 * NANOS_PER_MILLI;
constexpr Time NEVER = UINT64_MAX;

// What the modem says, exactly.
inline constexpr std::string_view TEXT_OK = "\r\nOK\r\n";
inline constexpr std::string_view TEXT_ERROR = "\r\nERROR\r\n";
inline constexpr std::string_view TEXT_DOWNLOAD = "Download initiated ..\r\n\r\n";
inline constexpr std::string_view TEXT_RESIDENT_DOWNLOAD = "Download initiated ..\r\n";
inline constexpr std::string_view TEXT_ACK = ".";
inline constexpr std::string_view TEXT_PROGRAMMED = "Device successfully programmed\r\n";
inline constexpr std::string_view TEXT_PROGRAMMING_FAILED = "Device programming failed\r\n";
inline constexpr std::string_view TEXT_RESIDENT_FAILED = "\r\nFLASH PROGRAMMING ERROR\r\n";
// Line noise: no period, no flow-control character, no letters of a report.
inline constexpr std::string_view TEXT_NOISE = "#~\x7F\xFE";
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;
constexpr uint32_t FALLBACK_SPEED = 9600;

// Whether AT**0, AT**1 and AT**2 reach a resident loader.
enum class ResidentLoader {
    by_version,  // only on the early parallel firmware, V1.000-V34_DP and V0.870-V34_DP
    present,
    absent,
};

// Faults on request. Counts start at 1; 0 switches a fault off.
struct Faults {
    bool silent = false;     // the modem answers nothing at all
    int boot_ack_after = 1;  // download mode answers "." to a bootstrap record on its Nth send
    int ack_after = 1;  // the bootstrap loader answers "." to a firmware record on its Nth send
    int die_at = 0;     // a loader stops hearing and answering at the Nth record line it takes
    bool success_lost = false;  // the success report never arrives; the modem still restarts
    bool refuse_image = false;  // every pass ends as a bad image: failure report, loader waits
    int xoff_after = 0;     // after the Nth received byte the modem sends XOFF and never XON again
    int garbage_every = 0;  // a loader sends line noise after every Nth S3 record it takes
};

struct ModemConfig {
    std::string version = "V1.210-V34_DS";  // ATI3 answer of the firmware in the flash at start
    std::string maker = "Tarvenix Technologies V.34 Data/Fax Modem";  // ATI4 answer
    uint32_t max_speed = 57600;     // autobauds up to this speed, hears nothing above
    uint32_t initial_speed = 9600;  // the speed it listens at before the first command
    ResidentLoader resident = ResidentLoader::by_version;
    Time answer_time = 10 * NANOS_PER_MILLI;  // from the command's CR to its answer
    Time record_time = 2 * NANOS_PER_MILLI;   // to take one record (and program it) before the "."
    Time erase_time = 3 * NANOS_PER_SECOND;   // flash erase on the first record of a pass
    Time restart_time = 200 * NANOS_PER_MILLI;  // from the end of programming to command mode
    uint32_t resident_buffer = 384;             // bytes of the resident loader's input buffer
    uint32_t program_speed = 2400;              // bytes a second the resident loader takes from it
    // Silence after which the resident loader falls back.
    Time fallback_time = 6 * NANOS_PER_SECOND;
    Time xon_interval = 100 * NANOS_PER_MILLI;  // XON signalling at 9600 after the fall-back
    uint32_t flash_base = 0;
    uint32_t flash_size = 512 * 1024;
    int factory_records = 64;  // records of the firmware in the flash at start
    Faults faults;
};

enum class Mode { command, download, bootstrap, resident, restarting };

class VirtualModem {
  public:
    using Send = std::function<void(uint8_t byte, const pc::LineFormat& format)>;

    explicit VirtualModem(const ModemConfig& config = {});

    // A byte sent to the modem finished arriving at time at (not earlier than any earlier call).
    void receive(uint8_t byte, const pc::LineFormat& format, Time at);
    // When the next byte completes on the wire or something else is due; NEVER when idle.
    Time next_event_time() const;
    // Runs the modem up to now and hands every byte that has completed by then to send, in order.
    void advance(Time now, const Send& send);

    // Changes the faults at once. Clearing die_at (or raising it past the records taken) brings a
    // dead loader back where it stopped; clearing xoff_after lets it send XON again when it would.
    void set_faults(const Faults& faults);

    const ModemConfig& config() const { return config_; }
    const Faults& faults() const { return faults_; }
    Mode mode() const { return mode_; }
    bool dead() const { return faults_.silent || died_; }
    const std::string& version() const { return version_; }
    // The speed and framing it hears: the last autobauded one, or its loader's.
    const pc::LineFormat& line_format() const { return listen_; }
    const Flash& flash() const { return flash_; }
    bool echo() const { return command_.echo; }
    bool quiet() const { return command_.quiet; }
    // Bytes waiting in a loader's input, the byte being taken included.
    size_t input_level() const { return intake_.bytes.size(); }
    // Bytes the resident loader's full buffer had to drop.
    uint64_t overruns() const { return overruns_; }
    int records_taken() const { return records_taken_; }
    // Bytes it has heard (what xoff_after counts).
    uint64_t bytes_received() const { return bytes_received_; }
    // Data records programmed into the flash since its last erase.
    int records_programmed() const { return records_programmed_; }
    // Why the last bootstrap that download mode was given did not start ("" while none was
    // refused), and how many were refused since the modem started.
    const std::string& bootstrap_refusal() const { return bootstrap_refusal_; }
    int bootstrap_refusals() const { return bootstrap_refusals_; }
    // Whether download mode started a bootstrap since the modem started.
    bool bootstrap_started() const { return bootstrap_started_; }

  private:
    struct Queued {
        uint8_t byte;
        pc::LineFormat format;
        Time ready;
    };
    struct OnWire {
        uint8_t byte;
        pc::LineFormat format;
        Time done;
    };
    struct Later {
        Time at;
        std::string text;
        pc::LineFormat format;
    };
    struct Command {
        enum State { idle, got_a, in_line } state = idle;
        bool echo = true;
        bool quiet = false;
        std::string line;
        bool overflow = false;
    };
    // A loader's input: bytes wait until the loader is free, then are taken one at a time, each
    // costing byte_cost; a completed line may keep the loader busy longer.
    struct Intake {
        struct Byte {
            uint8_t value;
            Time at;
        };
        std::deque<Byte> bytes;
        Time busy_until = 0;
        Time byte_cost = 0;
        size_t capacity = 0;  // 0: as much as arrives
        std::string line;
    };
    struct Pass {
        bool started = false;
        uint32_t first_address = 0;
        bool good = true;
    };

    // vmodem.cpp: time, the transmitter, dispatch.
    void run_until(Time t);
    Time next_internal() const;
    void fire_due(Time t);
    void run_transmitter(Time t);
    Time character_time(const pc::LineFormat& format) const;
    void say(std::string_view text, const pc::LineFormat& format);
    void say_flow_control(uint8_t byte);
    void say_at(Time at, std::string_view text, const pc::LineFormat& format);
    void flow_control_char(uint8_t byte);
    void die();
    void restart_at(Time at);
    void restart();
    void take_version(const std::string& version);
    bool ack_due(const std::string& line, int ack_after);
    void intake_reset(Time byte_cost, size_t capacity);
    void intake_push(uint8_t byte);
    void intake_take(Time t);
    bool heard_by_loader(const pc::LineFormat& format) const;

    // command_mode.cpp
    void command_mode_enter(const pc::LineFormat& format);
    void command_byte(uint8_t byte, const pc::LineFormat& format);
    void command_execute();
    bool command_download(std::string_view rest, std::string& answer);

    // download_mode.cpp
    void download_mode_enter();
    void download_line(const std::string& line);
    void download_load(uint32_t address, const std::vector<uint8_t>& data);
    // Why the image at start cannot run: "" when it is whole.
    std::string bootstrap_fault(uint32_t start) const;

    // bootstrap_loader.cpp
    void bootstrap_enter();
    void bootstrap_line(const std::string& line);
    bool pass_starts_with(uint32_t address);
    bool pass_ends_good();
    bool loader_dies_at_record();
    void noise_after_record(Time at);

    // resident_loader.cpp
    void resident_enter(const pc::LineFormat& format);
    void resident_byte(uint8_t byte);
    void resident_taken();
    void resident_line(const std::string& line);
    Time resident_next() const;
    void resident_fire(Time t);

    ModemConfig config_;
    Faults faults_;
    Flash flash_;
    std::string version_;
    bool resident_available_ = false;
    Mode mode_ = Mode::command;
    pc::LineFormat listen_;
    Time now_ = 0;
    bool died_ = false;
    uint64_t bytes_received_ = 0;
    bool xoff_held_ = false;

    std::deque<Queued> tx_queue_;
    std::deque<OnWire> on_wire_;
    Time tx_free_ = 0;
    bool tx_stopped_ = false;  // the other end's XOFF
    std::vector<Later> later_;
    Time restart_at_ = NEVER;

    Command command_;
    // Download mode's RAM: the bootstrap bytes loaded so far, and which have arrived.
    std::vector<uint8_t> ram_;
    std::vector<bool> ram_loaded_;
    Intake intake_;
    Pass pass_;
    std::string last_record_;
    int record_sends_ = 0;
    int records_taken_ = 0;
    int records_programmed_ = 0;
    int s3_taken_ = 0;
    std::string bootstrap_refusal_;
    int bootstrap_refusals_ = 0;
    bool bootstrap_started_ = false;

    // Resident loader.
    bool xoff_sent_ = false;
    Time last_heard_ = 0;
    bool signalling_ = false;
    Time next_xon_ = NEVER;
    uint64_t overruns_ = 0;
};

// The format the modem speaks and hears: 8 data bits, no parity, 1 stop bit.
pc::LineFormat line_8n1(uint32_t speed);

}  // namespace vmodem
