// End to end: the fault matrix. Every fault the modem or its line can have, striking at every stage
// of an upgrade run without prompts: where the run ends (the stop message, the failure page or the
// result box), that it ends at all, its exit code, the reload LOG it leaves, the state it leaves
// the modem in, and, where a loader of the modem is still waiting once the fault is gone,
// `orventup LOG` bringing the modem's flash to the image. The table of outcomes in
// docs/reliability.md is written from the table here (ORVENTUP_UPDATE_DOCS=1) and checked against
// it, so it cannot drift from what the runs show.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e_harness.h"
#include "support/fault_matrix_harness.h"
#include "virtual_modem/samples.h"

namespace e2e_test {
namespace {

using test_support::E2eOptions;
using test_support::E2eRun;
using test_support::E2eSession;
using test_support::LineFault;

// ---- The stages and the faults

enum class Stage {
    identification,
    speed_choice,
    caution_page,
    download_entry,
    resident_entry,
    bootstrap_upload,
    first_record,
    middle,
    parallel_middle,
    end_record,
    resident_pass,
    result_query,
    resident_probe,
};

enum class Fault {
    silence,
    garbage,
    xoff_held,
    acks_lost,
    dying,
    report_lost,
    line_gone,
};

constexpr int RECORDS = 30;  // of the firmware file, the end record included
constexpr uint32_t RECORD_BYTES = vmodem::SAMPLE_RECORD_BYTES;
constexpr uint32_t MIDDLE_ADDRESS = RECORDS / 2 * RECORD_BYTES;

// The three upgrades: a serial modem and a parallel one through the bootstrap loader, an early
// parallel modem through its resident loader.
enum class Path { serial, parallel, resident };

struct StageInfo {
    Stage stage;
    const char* name;
    const char* where;  // where the fault strikes, for the document
    Path path;
    bool data_records;  // a loader is taking data records
};

constexpr Path SERIAL_PATH = Path::serial;
constexpr Path RESIDENT_PATH = Path::resident;

const StageInfo STAGES[] = {
    {Stage::identification, "identification", "as `ATI3` ends", SERIAL_PATH, false},
    {Stage::speed_choice, "speed choice", "as the first `AT` ends", SERIAL_PATH, false},
    {Stage::caution_page, "CAUTION page", "as the page is shown", SERIAL_PATH, false},
    {Stage::download_entry, "download entry", "as `AT**` ends", SERIAL_PATH, false},
    {Stage::resident_entry, "download entry (resident)", "as `AT**1` ends", RESIDENT_PATH, false},
    {Stage::bootstrap_upload, "bootstrap upload", "as bootstrap record 2 ends", SERIAL_PATH, false},
    {Stage::first_record, "first firmware record", "as firmware record 1 ends", SERIAL_PATH, true},
    {Stage::middle, "the middle", "as firmware record 16 ends", SERIAL_PATH, true},
    {Stage::parallel_middle, "the middle (parallel)", "as firmware record 16 ends", Path::parallel,
     true},
    {Stage::end_record, "the S7 record", "as the firmware's S7 record ends", SERIAL_PATH, false},
    {Stage::resident_pass, "resident pass", "as record 16 of the resident pass ends", RESIDENT_PATH,
     true},
    {Stage::result_query, "result query", "as the `ATI3` after the upload ends", SERIAL_PATH,
     false},
    {Stage::resident_probe, "result query (resident)", "as the `AT` probe after the upload ends",
     RESIDENT_PATH, false},
};

const StageInfo& stage_info(Stage stage) {
    for (const StageInfo& info : STAGES) {
        if (info.stage == stage) return info;
    }
    return STAGES[0];
}

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::silence:
            return "silence";
        case Fault::garbage:
            return "garbage";
        case Fault::xoff_held:
            return "XOFF held";
        case Fault::acks_lost:
            return "lost acknowledgements";
        case Fault::dying:
            return "dying";
        case Fault::report_lost:
            return "success report lost";
        case Fault::line_gone:
            return "line device gone";
    }
    return "";
}

const Fault FAULTS[] = {Fault::silence, Fault::garbage,     Fault::xoff_held, Fault::acks_lost,
                        Fault::dying,   Fault::report_lost, Fault::line_gone};

// ---- What a run ends with

// The texts a run can end on, as the user reads them; the first found on the last page counts.
const char FAILURE_PAGE[] = "**** DO NOT TURN YOUR MODEM OFF! ****";
const char* const ENDINGS[] = {
    FAILURE_PAGE,
    " Uploaded Firmware Successfully! ",
    " Reloaded Firmware Successfully! ",
    " Modem NOT Responding! ",
    " Non Tarvenix Modem Detected, ",
    " Cannot Set Baud for Upload ",
    " Could NOT Initiate Modem Download ",
    " Modem Responding Normally ",
    " Modem Responding Abnormally! ",
};

// The modem once the run is over and the fault cleared.
enum class Left { old_firmware, new_firmware, download_mode, bootstrap_loader, resident_loader };

const char* left_name(Left left) {
    switch (left) {
        case Left::old_firmware:
            return "old firmware";
        case Left::new_firmware:
            return "new firmware";
        case Left::download_mode:
            return "download mode";
        case Left::bootstrap_loader:
            return "bootstrap loader";
        case Left::resident_loader:
            return "resident loader";
    }
    return "";
}

enum class Log { none, serial_path, parallel_path, resident_path };

const char SERIAL_LOG[] = "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DS.S37 Serial Reload\r\n";
const char PARALLEL_LOG[] = "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DP.S37 Parallel Reload\r\n";
const char RESIDENT_LOG[] =
    "ORVENTUP.EXE Color 0x03F8 4 38400 V34130DP.S37 Parallel Reload Rom\r\n";

const char* log_name(Log log) {
    switch (log) {
        case Log::none:
            return "none";
        case Log::serial_path:
            return "serial reload";
        case Log::parallel_path:
            return "parallel reload";
        case Log::resident_path:
            return "resident reload";
    }
    return "";
}

// What `orventup LOG` made of a modem left waiting in a loader, once the fault was gone.
enum class Recovery {
    not_needed,  // no loader was waiting: the modem runs its old or its new firmware
    reloaded,    // the reload's result box, the flash equal to the image, the launcher written
    // The flash equal to the image and the modem running it, but the reload ends on the failure
    // page, whose ATI3 check then shows the new version.
    flashed_failure_page,
    // No loader ever ran (download mode never had a whole bootstrap): the reload ends on the
    // failure page, and the modem is back on its old firmware, its flash never erased.
    old_firmware_back,
    failed,
};

const char* recovery_name(Recovery recovery) {
    switch (recovery) {
        case Recovery::not_needed:
            return "-";
        case Recovery::reloaded:
            return "yes";
        case Recovery::flashed_failure_page:
            return "yes, but ends on the failure page";
        case Recovery::old_firmware_back:
            return "no, the old firmware back";
        case Recovery::failed:
            return "NO";
    }
    return "";
}

// One cell of the matrix as the user meets it.
struct Outcome {
    std::string ending;  // the text of ENDINGS on the last page, or what went wrong instead
    int exit_code = 0;
    Log log = Log::none;
    Left left = Left::old_firmware;
    Recovery recovery = Recovery::not_needed;

    bool operator==(const Outcome&) const = default;
};

std::string ending_cell(const std::string& ending) {
    if (ending == FAILURE_PAGE) return "failure page";
    std::string text = ending;
    while (!text.empty() && text.front() == ' ')
        text.erase(0, 1);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return "\"" + text + "\"";
}

// ---- Striking

struct Cell {
    Stage stage;
    Fault fault;
};

// Why a fault cannot strike at a stage; nullptr when it can.
const char* why_not(Stage stage, Fault fault) {
    const StageInfo& info = stage_info(stage);
    switch (fault) {
        case Fault::acks_lost:
            if (stage == Stage::caution_page)
                return "nothing is answered while the page stands (the download entry's answer "
                       "lost is the next row)";
            if (stage == Stage::end_record)
                return "the S7 record has no acknowledgement: the loader's report answers it";
            if (stage == Stage::resident_pass)
                return "the resident loader acknowledges nothing; it paces with XON/XOFF";
            return nullptr;
        case Fault::dying:
            if (info.data_records || stage == Stage::end_record) return nullptr;
            return "no loader is taking records: a modem that stops there is the silence column";
        case Fault::report_lost:
            if (stage == Stage::end_record) return nullptr;
            if (info.path == Path::resident) return "the resident loader sends no report";
            return "only the S7 record is answered by a report";
        default:
            return nullptr;
    }
}

void strike(E2eSession& session, Stage stage, Fault fault) {
    vmodem::VirtualModem& modem = session.modem();
    vmodem::Faults faults = modem.faults();
    const StageInfo& info = stage_info(stage);
    switch (fault) {
        case Fault::silence:
            faults.silent = true;
            break;
        case Fault::garbage:
            if (info.data_records) {
                faults.garbage_every = 1;
            } else {
                session.port().line_fault_set(LineFault::noise);
            }
            break;
        case Fault::xoff_held:
            faults.xoff_after = static_cast<int>(modem.bytes_received() + 1);
            break;
        case Fault::acks_lost:
            if (stage == Stage::bootstrap_upload) {
                faults.boot_ack_after = 0;
            } else if (info.data_records) {
                faults.ack_after = 0;
            } else {
                session.port().line_fault_set(LineFault::replies_lost);
            }
            break;
        case Fault::dying:
            faults.die_at = modem.records_taken() + 1;
            break;
        case Fault::report_lost:
            faults.success_lost = true;
            break;
        case Fault::line_gone:
            session.port().line_fault_set(LineFault::gone);
            break;
    }
    modem.set_faults(faults);
}

// Sets the watch (or the screen look) that strikes at the stage.
void strike_at(E2eSession& session, E2eOptions& options, const Cell& cell) {
    auto action = [&session, cell] { strike(session, cell.stage, cell.fault); };
    using test_support::record_at;
    using test_support::when_line_ends;
    using test_support::when_sent;
    switch (cell.stage) {
        case Stage::identification:
            options.watches.push_back(when_sent("ATI3\r", 1, action));
            break;
        case Stage::speed_choice:
            options.watches.push_back(when_sent("AT\r", 1, action));
            break;
        case Stage::caution_page:
            options.machine_setup = [action] {
                test_support::when_screen_shows("**** CAUTION ****", action);
            };
            break;
        case Stage::download_entry:
            options.watches.push_back(when_sent("AT**\r", 1, action));
            break;
        case Stage::resident_entry:
            options.watches.push_back(when_sent("AT**1\r", 1, action));
            break;
        case Stage::bootstrap_upload:
            options.watches.push_back(when_line_ends(
                record_at(vmodem::SAMPLE_BOOTSTRAP_ADDRESS + RECORD_BYTES), 1, action));
            break;
        case Stage::first_record:
            options.watches.push_back(when_line_ends(record_at(0), 1, action));
            break;
        case Stage::middle:
        case Stage::parallel_middle:
        case Stage::resident_pass:
            options.watches.push_back(when_line_ends(record_at(MIDDLE_ADDRESS), 1, action));
            break;
        case Stage::end_record:
            // The bootstrap's own S7 record comes first.
            options.watches.push_back(when_line_ends(test_support::end_record(), 2, action));
            break;
        case Stage::result_query:
            options.watches.push_back(when_sent("ATI3\r", 2, action));
            break;
        case Stage::resident_probe:
            // After the two speed trials.
            options.watches.push_back(when_sent("AT\r", 3, action));
            break;
    }
}

// ---- Running a cell

// The modem of each path and the firmware it is given.
const char* modem_of(Path path) {
    switch (path) {
        case Path::serial:
            return "erase=1000";
        case Path::parallel:
            return "version=V1.210-V34_DP,erase=1000";
        case Path::resident:
            return "version=V1.000-V34_DP,erase=1000";
    }
    return "";
}

std::string firmware_of(Path path) {
    return path == Path::serial ? "V1.300-V34_DS" : "V1.300-V34_DP";
}
// A run that takes longer than this has hung.
constexpr pc::Time RUN_LIMIT = 30 * 60 * pc::NANOS_PER_SECOND;

struct Observed {
    Outcome outcome;
    std::string trace;  // what a failure message needs
};

std::string ending_of(const E2eRun& run) {
    return test_support::run_ending(run, ENDINGS);
}

Left left_of(const vmodem::VirtualModem& modem, const std::string& old_version) {
    switch (modem.mode()) {
        case vmodem::Mode::download:
            return Left::download_mode;
        case vmodem::Mode::bootstrap:
            return Left::bootstrap_loader;
        case vmodem::Mode::resident:
            return Left::resident_loader;
        default:
            return modem.version() == old_version ? Left::old_firmware : Left::new_firmware;
    }
}

Log log_of(E2eSession& session) {
    if (!session.directory().exists("ORVENTUP.LOG")) return Log::none;
    const std::string log = session.directory().read("ORVENTUP.LOG");
    if (log == SERIAL_LOG) return Log::serial_path;
    if (log == PARALLEL_LOG) return Log::parallel_path;
    if (log == RESIDENT_LOG) return Log::resident_path;
    ADD_FAILURE() << "unexpected LOG: " << test_support::printable(log);
    return Log::none;
}

// The files of the path in the session's directory.
void files_write(E2eSession& session, Path path) {
    session.write_bootstrap_files();
    session.write_firmware(firmware_of(path), RECORDS);
}

// The upgrade as a user without prompts starts it, with the fault striking at the stage.
E2eRun upgrade_with_fault(E2eSession& session, const Cell& cell, std::string& trace) {
    E2eOptions options;
    options.machine.virtual_time_limit = RUN_LIMIT;
    strike_at(session, options, cell);
    E2eRun run = session.run({"noprompt", "0x3F8", "4"}, options);
    trace += run.screens_text() + "\nsent: " + test_support::printable(run.sent.substr(0, 600));
    return run;
}

// `orventup LOG`, as the failure page tells the user, with a key for its last page.
E2eRun reload_by_log(E2eSession& session, std::string& trace, E2eOptions again = {}) {
    again.keys = test_support::key_to_exit().keys;
    again.machine.virtual_time_limit = RUN_LIMIT;
    E2eRun reload = session.run({"LOG"}, again);
    trace += "\n--- the reload\n" + reload.screens_text() +
             "\nsent: " + test_support::printable(reload.sent.substr(0, 1200)) +
             "\nreceived: " + test_support::printable(reload.received.substr(0, 600));
    EXPECT_FALSE(reload.timed_out) << "the reload hung";
    return reload;
}

Observed run_cell(const Cell& cell) {
    const StageInfo& info = stage_info(cell.stage);
    E2eSession session(modem_of(info.path));
    const std::string old_version = session.modem().version();
    const std::string firmware = firmware_of(info.path);
    const std::string file = E2eSession::firmware_name(firmware);
    files_write(session, info.path);

    Observed seen;
    const E2eRun run = upgrade_with_fault(session, cell, seen.trace);
    Outcome& outcome = seen.outcome;
    outcome.ending = ending_of(run);
    outcome.exit_code = run.exit_code;
    outcome.log = log_of(session);
    // A success the user is told of is the image in the flash and the modem running it.
    if (outcome.ending == ENDINGS[1]) {
        EXPECT_EQ(session.flash_differs_from(file), "");
        EXPECT_EQ(session.modem().version(), firmware);
    }

    // The fault goes: the modem is as the run left it, the line whole again.
    session.modem().set_faults(vmodem::Faults{});
    outcome.left = left_of(session.modem(), old_version);
    if (outcome.left == Left::old_firmware) {
        EXPECT_EQ(session.modem().version(), old_version);
    }
    if (outcome.left == Left::new_firmware) {
        EXPECT_EQ(session.flash_differs_from(file), "");
    }
    const bool waiting = outcome.left == Left::download_mode ||
                         outcome.left == Left::bootstrap_loader ||
                         outcome.left == Left::resident_loader;
    if (!waiting) return seen;

    const E2eRun reload = reload_by_log(session, seen.trace);
    const std::string reload_ending = ending_of(reload);
    const bool flashed = session.flash_differs_from(file) == "" &&
                         session.modem().version() == firmware &&
                         session.modem().mode() == vmodem::Mode::command;
    const std::string result_box = info.path == Path::resident
                                       ? " Uploaded Firmware Successfully! "
                                       : " Reloaded Firmware Successfully! ";
    if (flashed && reload_ending == result_box && reload.exit_code == 0 &&
        session.directory().exists("ORVENTUP.BAT")) {
        outcome.recovery = Recovery::reloaded;
    } else if (flashed && reload_ending == FAILURE_PAGE && reload.exit_code == 1) {
        outcome.recovery = Recovery::flashed_failure_page;
    } else if (outcome.left == Left::download_mode && reload_ending == FAILURE_PAGE &&
               reload.exit_code == 1 && session.modem().mode() == vmodem::Mode::command &&
               session.modem().version() == old_version &&
               session.modem().flash().erase_count() == 0) {
        outcome.recovery = Recovery::old_firmware_back;
    } else {
        outcome.recovery = Recovery::failed;
    }
    return seen;
}

std::string cell_name(const Cell& cell) {
    std::string name = std::string(stage_info(cell.stage).name) + " " + fault_name(cell.fault);
    std::string camel;
    bool upper = true;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            upper = true;
            continue;
        }
        camel += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return camel;
}

// ---- The matrix: where each cell ends for the user

struct Expected {
    Cell cell;
    Outcome outcome;
};

const char NOT_RESPONDING[] = " Modem NOT Responding! ";
const char NOT_MAKERS[] = " Non Tarvenix Modem Detected, ";
const char NO_SPEED[] = " Cannot Set Baud for Upload ";
const char NO_DOWNLOAD[] = " Could NOT Initiate Modem Download ";
const char UPLOADED[] = " Uploaded Firmware Successfully! ";

constexpr Log NO_LOG = Log::none;
constexpr Log SERIAL = Log::serial_path;
constexpr Log PARALLEL = Log::parallel_path;
constexpr Log ROM = Log::resident_path;
constexpr Left OLD = Left::old_firmware;
constexpr Left NEW = Left::new_firmware;
constexpr Left DOWNLOAD = Left::download_mode;
constexpr Left BOOTSTRAP = Left::bootstrap_loader;
constexpr Left RESIDENT = Left::resident_loader;
constexpr Recovery RELOADED = Recovery::reloaded;
constexpr Recovery FLASHED = Recovery::flashed_failure_page;
constexpr Recovery OLD_BACK = Recovery::old_firmware_back;

Expected cell(Stage stage, Fault fault, const char* ending, Log log, Left left,
              Recovery recovery = Recovery::not_needed) {
    const bool success = std::string(ending) == UPLOADED;
    return {{stage, fault}, {ending, success ? 0 : 1, log, left, recovery}};
}

using S = Stage;
using F = Fault;

// Read a row as: the run ends on this page with this exit code, leaves this LOG and the modem so,
// and `orventup LOG` (run only where a loader is left waiting) does this. Where the fault first
// shows at a later step, that step decides: a held XOFF is let go by the line flush of the next
// speed trial or upload (so those runs go through), line noise in front of the ATI3 answer breaks
// the identification, whose version is read at a fixed place.
const std::vector<Expected> MATRIX = {
    cell(S::identification, F::silence, NOT_RESPONDING, NO_LOG, OLD),
    cell(S::identification, F::garbage, NOT_RESPONDING, NO_LOG, OLD),
    // ATI4 cannot go out: no answer counts as another maker's modem.
    cell(S::identification, F::xoff_held, NOT_MAKERS, NO_LOG, OLD),
    cell(S::identification, F::acks_lost, NOT_RESPONDING, NO_LOG, OLD),
    cell(S::identification, F::line_gone, NOT_RESPONDING, NO_LOG, OLD),

    cell(S::speed_choice, F::silence, NO_SPEED, NO_LOG, OLD),
    cell(S::speed_choice, F::garbage, FAILURE_PAGE, SERIAL, NEW),
    cell(S::speed_choice, F::xoff_held, UPLOADED, SERIAL, NEW),
    cell(S::speed_choice, F::acks_lost, NO_SPEED, NO_LOG, OLD),
    cell(S::speed_choice, F::line_gone, NO_SPEED, NO_LOG, OLD),

    cell(S::caution_page, F::silence, NO_DOWNLOAD, SERIAL, OLD),
    cell(S::caution_page, F::garbage, FAILURE_PAGE, SERIAL, NEW),
    cell(S::caution_page, F::xoff_held, NO_DOWNLOAD, SERIAL, OLD),
    cell(S::caution_page, F::line_gone, NO_DOWNLOAD, SERIAL, OLD),

    cell(S::download_entry, F::silence, NO_DOWNLOAD, SERIAL, OLD),
    cell(S::download_entry, F::garbage, FAILURE_PAGE, SERIAL, NEW),
    cell(S::download_entry, F::xoff_held, UPLOADED, SERIAL, NEW),
    // The modem went into download mode unseen; it takes the reload's first pass but finds no
    // bootstrap at its end record, so it restarts with its old firmware, which answers none of the
    // second pass's records.
    cell(S::download_entry, F::acks_lost, NO_DOWNLOAD, SERIAL, DOWNLOAD, OLD_BACK),
    cell(S::download_entry, F::line_gone, NO_DOWNLOAD, SERIAL, OLD),

    cell(S::resident_entry, F::silence, NO_DOWNLOAD, ROM, OLD),
    cell(S::resident_entry, F::garbage, UPLOADED, ROM, NEW),
    // The resident loader's XON never comes once it has paced the stream with XOFF.
    cell(S::resident_entry, F::xoff_held, FAILURE_PAGE, ROM, RESIDENT, RELOADED),
    cell(S::resident_entry, F::acks_lost, NO_DOWNLOAD, ROM, RESIDENT, RELOADED),
    cell(S::resident_entry, F::line_gone, NO_DOWNLOAD, ROM, OLD),

    // The bootstrap's records go unanswered and are passed over after ten sends each; the
    // firmware's first record then finds no loader.
    cell(S::bootstrap_upload, F::silence, FAILURE_PAGE, SERIAL, DOWNLOAD, OLD_BACK),
    cell(S::bootstrap_upload, F::garbage, FAILURE_PAGE, SERIAL, NEW),
    cell(S::bootstrap_upload, F::xoff_held, UPLOADED, SERIAL, NEW),
    // Download mode heard every record; only its periods were missing.
    cell(S::bootstrap_upload, F::acks_lost, UPLOADED, SERIAL, NEW),
    cell(S::bootstrap_upload, F::line_gone, FAILURE_PAGE, SERIAL, DOWNLOAD, OLD_BACK),

    cell(S::first_record, F::silence, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),
    cell(S::first_record, F::garbage, UPLOADED, SERIAL, NEW),
    cell(S::first_record, F::xoff_held, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),
    cell(S::first_record, F::acks_lost, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),
    cell(S::first_record, F::dying, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),
    cell(S::first_record, F::line_gone, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),

    cell(S::middle, F::silence, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),
    cell(S::middle, F::garbage, UPLOADED, SERIAL, NEW),
    cell(S::middle, F::xoff_held, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),
    cell(S::middle, F::acks_lost, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),
    cell(S::middle, F::dying, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),
    cell(S::middle, F::line_gone, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),

    // The parallel reload first listens at 9600 for a resident loader, then reloads at the
    // recorded speed through the bootstrap loader.
    cell(S::parallel_middle, F::silence, FAILURE_PAGE, PARALLEL, BOOTSTRAP, RELOADED),
    cell(S::parallel_middle, F::garbage, UPLOADED, PARALLEL, NEW),
    cell(S::parallel_middle, F::xoff_held, FAILURE_PAGE, PARALLEL, BOOTSTRAP, RELOADED),
    cell(S::parallel_middle, F::acks_lost, FAILURE_PAGE, PARALLEL, BOOTSTRAP, RELOADED),
    cell(S::parallel_middle, F::dying, FAILURE_PAGE, PARALLEL, BOOTSTRAP, RELOADED),
    cell(S::parallel_middle, F::line_gone, FAILURE_PAGE, PARALLEL, BOOTSTRAP, RELOADED),

    // The loader lost the S7 record's line end with the line: the reload's first record ends
    // that line, the loader takes it as the S7 record it was, finds the image whole and starts
    // it, and the reload's records then reach a modem in command mode.
    cell(S::end_record, F::silence, FAILURE_PAGE, SERIAL, BOOTSTRAP, FLASHED),
    cell(S::end_record, F::garbage, FAILURE_PAGE, SERIAL, NEW),
    // The report arrives; the ATI3 after it cannot go out.
    cell(S::end_record, F::xoff_held, FAILURE_PAGE, SERIAL, NEW),
    cell(S::end_record, F::dying, FAILURE_PAGE, SERIAL, BOOTSTRAP, RELOADED),
    // The modem restarted with the new firmware unseen; the next pass finds no loader.
    cell(S::end_record, F::report_lost, FAILURE_PAGE, SERIAL, NEW),
    cell(S::end_record, F::line_gone, FAILURE_PAGE, SERIAL, BOOTSTRAP, FLASHED),

    cell(S::resident_pass, F::silence, FAILURE_PAGE, ROM, RESIDENT, RELOADED),
    // Noise after the last record fails the pass; the loader had started the new firmware, which
    // answers the AT probe after the last pass.
    cell(S::resident_pass, F::garbage, UPLOADED, ROM, NEW),
    cell(S::resident_pass, F::xoff_held, FAILURE_PAGE, ROM, RESIDENT, RELOADED),
    cell(S::resident_pass, F::dying, FAILURE_PAGE, ROM, RESIDENT, RELOADED),
    cell(S::resident_pass, F::line_gone, FAILURE_PAGE, ROM, RESIDENT, RELOADED),

    cell(S::result_query, F::silence, FAILURE_PAGE, SERIAL, NEW),
    cell(S::result_query, F::garbage, FAILURE_PAGE, SERIAL, NEW),
    cell(S::result_query, F::xoff_held, UPLOADED, SERIAL, NEW),
    cell(S::result_query, F::acks_lost, FAILURE_PAGE, SERIAL, NEW),
    cell(S::result_query, F::line_gone, FAILURE_PAGE, SERIAL, NEW),

    cell(S::resident_probe, F::silence, FAILURE_PAGE, ROM, NEW),
    cell(S::resident_probe, F::garbage, UPLOADED, ROM, NEW),
    cell(S::resident_probe, F::xoff_held, UPLOADED, ROM, NEW),
    cell(S::resident_probe, F::acks_lost, FAILURE_PAGE, ROM, NEW),
    cell(S::resident_probe, F::line_gone, FAILURE_PAGE, ROM, NEW),
};

std::string row_text(const Cell& cell, const Outcome& outcome) {
    std::ostringstream row;
    row << "| " << stage_info(cell.stage).name << " | " << fault_name(cell.fault) << " | "
        << ending_cell(outcome.ending) << " | " << outcome.exit_code << " | "
        << log_name(outcome.log) << " | " << left_name(outcome.left) << " | "
        << recovery_name(outcome.recovery) << " |";
    return row.str();
}

void PrintTo(const Expected& c, std::ostream* out) {
    *out << cell_name(c.cell);
}

class FaultMatrix : public ::testing::TestWithParam<Expected> {};

TEST_P(FaultMatrix, EndsOnItsPageAndLosesNoModem) {
    const Expected& expected = GetParam();
    const Observed seen = run_cell(expected.cell);
    EXPECT_EQ(row_text(expected.cell, seen.outcome), row_text(expected.cell, expected.outcome))
        << seen.trace;
    // Never a hang, never a failure reported as success, never a modem left in a loader that the
    // LOG cannot bring back.
    EXPECT_NE(seen.outcome.ending, "hang");
    EXPECT_NE(seen.outcome.recovery, Recovery::failed);
    EXPECT_EQ(seen.outcome.exit_code == 0, seen.outcome.ending == UPLOADED);
}

INSTANTIATE_TEST_SUITE_P(E2e, FaultMatrix, ::testing::ValuesIn(MATRIX),
                         [](const ::testing::TestParamInfo<Expected>& info) {
                             return cell_name(info.param.cell);
                         });

// A reload made while the fault is still there (the modem still silent, the line still gone) ends
// on its failure page or verdict and leaves the LOG as it was, so that the next `orventup LOG`,
// once the fault has gone, still brings the modem back.
struct StillThereCase {
    Cell cell;
    const char* ending;  // of the reload while the fault is there
};

void PrintTo(const StillThereCase& c, std::ostream* out) {
    *out << cell_name(c.cell);
}

class FaultStillThere : public ::testing::TestWithParam<StillThereCase> {};

TEST_P(FaultStillThere, ReloadFailsAndTheNextOneRecovers) {
    const Cell& cell = GetParam().cell;
    const StageInfo& info = stage_info(cell.stage);
    E2eSession session(modem_of(info.path));
    files_write(session, info.path);
    const std::string file = E2eSession::firmware_name(firmware_of(info.path));
    std::string trace;
    upgrade_with_fault(session, cell, trace);
    const std::string log = session.directory().read("ORVENTUP.LOG");
    ASSERT_NE(log, "");

    E2eOptions still;
    if (cell.fault == Fault::line_gone) still.line_fault = LineFault::gone;
    const E2eRun failed = reload_by_log(session, trace, still);
    EXPECT_EQ(ending_of(failed), GetParam().ending) << trace;
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(session.directory().read("ORVENTUP.LOG"), log);
    EXPECT_FALSE(session.directory().exists("ORVENTUP.BAT"));
    EXPECT_NE(session.modem().mode(), vmodem::Mode::command);

    session.modem().set_faults(vmodem::Faults{});
    const E2eRun reload = reload_by_log(session, trace);
    EXPECT_EQ(reload.exit_code, 0) << trace;
    EXPECT_EQ(session.flash_differs_from(file), "");
    EXPECT_EQ(session.modem().version(), firmware_of(info.path));
    EXPECT_TRUE(session.directory().exists("ORVENTUP.BAT"));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, FaultStillThere,
    ::testing::Values(StillThereCase{{Stage::middle, Fault::line_gone}, FAILURE_PAGE},
                      StillThereCase{{Stage::parallel_middle, Fault::silence}, FAILURE_PAGE},
                      // No loader signals on a line that is gone, and no modem answers there.
                      StillThereCase{{Stage::resident_pass, Fault::line_gone},
                                     " Modem Responding Abnormally! "}),
    [](const ::testing::TestParamInfo<StillThereCase>& info) {
        return cell_name(info.param.cell);
    });

// ---- The document

const char BEGIN_MARK[] = "<!-- fault-matrix:begin -->";
const char END_MARK[] = "<!-- fault-matrix:end -->";

std::string matrix_section() {
    std::ostringstream text;
    text << "<!-- Written by tests/e2e/fault_matrix_test.cpp; ORVENTUP_UPDATE_DOCS=1 "
            "build/tests/test_e2e --gtest_filter='FaultMatrixTable.*' rewrites it. -->\n\n"
         << "## Fault matrix\n\n"
         << "Each row is one run of `orventup noprompt 0x3F8 4` on the virtual-time machine "
            "against the virtual modem (a serial modem, V1.210-V34_DS, for the bootstrap path; "
            "a parallel one, V1.210-V34_DP, for the row marked parallel; an early parallel "
            "modem, V1.000-V34_DP, for the rows marked resident), with a "
            "firmware file of "
         << RECORDS
         << " records. The fault strikes at the stage and stays until the run is over; then it "
            "is cleared, and where the modem is left waiting in a loader, `orventup LOG` is run "
            "against the same modem.\n\n"
         << "Where the faults strike:\n\n";
    for (const StageInfo& info : STAGES)
        text << "- " << info.name << ": " << info.where << ".\n";
    text
        << "\nThe faults:\n\n"
        << "- silence: the modem hears and says nothing from then on.\n"
        << "- garbage: line noise; the modem's own noise after every data record where a loader "
           "takes them (first record, the middles, resident pass), elsewhere noise on the line "
           "after "
           "each of the modem's answers.\n"
        << "- XOFF held: the modem sends XOFF and never XON again.\n"
        << "- lost acknowledgements: the loader's periods never come (bootstrap upload: download "
           "mode's; first record and the middles: the bootstrap loader's); at the AT exchanges and "
           "the "
           "download entry the modem's answers are lost on the way.\n"
        << "- dying: the loader dies as it takes the record.\n"
        << "- success report lost: the bootstrap loader's report after the S7 record never "
           "comes; the modem restarts with the new firmware all the same.\n"
        << "- line device gone: nothing passes the line either way from then on; the modem "
           "lives on.\n\n"
        << "LOG: serial reload is `" << test_support::printable(SERIAL_LOG)
        << "`, parallel reload is `" << test_support::printable(PARALLEL_LOG)
        << "`, resident reload is `" << test_support::printable(RESIDENT_LOG)
        << "`, byte for byte; none is no file. Modem left: as the fault left it once cleared. "
           "`orventup LOG`: yes is the reload's result box with the flash equal to the image and "
           "ORVENTUP.BAT written; yes, but ends on the failure page is the flash equal to the "
           "image and the modem running it, the reload itself showing the failure page (whose "
           "ATI3 check then shows the new version); no, the old firmware back is download "
           "mode without a whole bootstrap, which never starts a loader: it takes the reload's "
           "records, finds no bootstrap at their end record and restarts with the old firmware "
           "it never erased, so the reload ends on the failure page and the modem works as "
           "before (a fresh upgrade then goes through); - is no loader waiting. Exit 0 is a run "
           "that ended on its result box, 1 a stop message or the failure page.\n\n"
           "What decides the less obvious rows: a held XOFF is let go by the line flush of the "
           "next speed trial or upload, so those runs go through; line noise in front of the "
           "ATI3 answer spoils the version, which is read at a fixed place after the echo, so "
           "an upload that went well ends on the failure page; a modem that went into its "
           "resident loader unseen is left there with its flash whole, and the LOG brings it "
           "on; the S7 record's line end lost leaves the loader with that "
           "line unfinished, which the reload's first record ends, so the loader starts the "
           "image it holds and the reload's records then reach a modem in command mode.\n\n"
        << "| Stage | Fault | The run ends on | Exit | LOG | Modem left | `orventup LOG` |\n"
        << "|---|---|---|---|---|---|---|\n";
    for (const Expected& expected : MATRIX)
        text << row_text(expected.cell, expected.outcome) << "\n";
    text << "\nCombinations that cannot occur:\n\n";
    for (const StageInfo& info : STAGES) {
        for (Fault fault : FAULTS) {
            if (const char* reason = why_not(info.stage, fault))
                text << "- " << info.name << " / " << fault_name(fault) << ": " << reason << ".\n";
        }
    }
    text << "\n";
    return text.str();
}

// The table in the document is the table the runs above check.
TEST(FaultMatrixTable, DocumentShowsTheMatrix) {
    test_support::expect_document_section("docs/reliability.md", BEGIN_MARK, END_MARK,
                                          matrix_section());
}

}  // namespace
}  // namespace e2e_test
