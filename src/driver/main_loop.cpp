// The spine of the program: start-up, then either a reload at once or the banner, the start page
// and the passes of the main loop, and the shutdown.
#include "driver/main_loop.h"

#include <cstdio>
#include <cstring>

#include "driver/exit_status.h"
#include "driver/guidance_pages.h"
#include "driver/pass_record.h"
#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "driver/startup_shutdown.h"
#include "firmware/box_line.h"
#include "firmware/procedure_screens.h"
#include "firmware/progress_bar.h"
#include "firmware/reload_procedures.h"
#include "firmware/upgrade_procedures.h"
#include "line/serial_line.h"
#include "machine/dos_console.h"
#include "machine/video_services.h"
#include "modem/at_exchange.h"
#include "modem/modem_discovery.h"
#include "screen/boxes.h"
#include "screen/colour_schemes.h"
#include "screen/screen_cells.h"
#include "screen/status_line.h"
#include "screen/windows.h"

uint16_t choice = 0;
int16_t pass_result = 0;

namespace {

const char SELECT_ADDRESS[] = "  Please Select Modem Address ";
const char SELECT_IRQ[] = "  Please Select Modem IRQ Number ";
const char CHECKING_MODEM[] = " Checking Modem Please Wait... ";
const char SEARCHING[] = " Searching For Modem Please Wait... ";
const char PRESS_ESC[] = " Press ESC Key To Abort ";
const char NOT_RESPONDING[] = " Modem NOT Responding! ";
const char NOT_FOUND[] = " Modem Not Found! ";
const char WRONG_FILE_TYPE[] = " Wrong File Type for Modem: %s ";
const char FOUND_SEARCHED_SERIAL[] = " Serial Modem Found at COM%d: Addr = 0x%04X, IRQ = %d";
const char FOUND_SEARCHED_PARALLEL[] = " Parallel Modem Found at COM%d: Addr = 0x%04X, IRQ = %d";
const char FOUND_GIVEN_SERIAL[] = " Serial Modem Found: Addr = 0x%04X, IRQ = %d";
const char FOUND_GIVEN_PARALLEL[] = " Parallel Modem Found: Addr = 0x%04X, IRQ = %d";
const char PRESENT_VERSION[] = " Present Firmware Version: %s";

constexpr int16_t PORT_NOTE_ROW = 3;
constexpr int16_t FOUND_BOX_ROW = 4;
// The port, responding and search messages stand in the middle of the screen, the speed and
// file-type messages lower, clear of the found box.
constexpr int16_t STOP_ROW_CENTRED = -1;
constexpr int16_t STOP_ROW_LOW = 10;
constexpr int16_t NOTE_FRAME_STYLE = 1;
constexpr uint8_t SHADOW_COLOUR = 0;

// Whatever the modem still sends once it has been found is gathered and dropped.
constexpr uint16_t DRAIN_TICKS = 9;

constexpr uint8_t KEY_ESCAPE = 0x1B;

int note_show(int16_t y, const char* text) {
    return box_note(-1, y, colour_scheme.notice_fg, colour_scheme.notice_bg, NOTE_FRAME_STYLE,
                    SHADOW_DOWN_RIGHT, SHADOW_COLOUR, text);
}

// A stop of the pass: the message, the key prompt, a key (a short pause without prompts), and the
// end of a run that failed.
[[noreturn]] void stop_with_message(int16_t y, const char* message) {
    program_mark_failed();
    pass_record_outcome(PassOutcome::stopped, message);
    run_event_stage(RunStage::result);
    box_message(-1, y, message);
    upload_status(PRESS_ANY_KEY);
    wait_for_key();
    program_shutdown();
}

void console_keys_drop() {
    while (console_key_waiting())
        console_key_read();
}

// Step 2 of run_program: the reload the settings ask for, with no menu, page or detection.
int reload_run() {
    // A reload typed by hand replays no LOG.
    pass_record_upload_begin(run_settings.log_replay);
    if (run_settings.family_wanted == FAMILY_SERIAL) return run_serial_reload();
    if (run_settings.rom_option == ROM_OPTION_ROM) return run_resident_reload();
    return run_parallel_reload();
}

// One port menu under its note; the note is closed again whatever the answer.
uint16_t port_menu_ask(const char* note, uint16_t (*choose)()) {
    const int shown = note_show(PORT_NOTE_ROW, note);
    const uint16_t answer = choose();
    if (shown == 1) window_close();
    return answer;
}

// Pass step 4: the address and IRQ menus; their answers replace those of the command line.
void port_menus() {
    run_settings.port_address = port_menu_ask(SELECT_ADDRESS, choose_address);
    if (run_settings.port_address == 0) program_shutdown();
    const uint16_t irq = port_menu_ask(SELECT_IRQ, choose_irq);
    if (irq == 0) program_shutdown();
    run_settings.port_irq = irq == 9 ? 2 : irq;
}

// Pass step 5: the given port, tested for a free IRQ and checked, with no search. Returns with its
// note still open.
void given_port_check() {
    line_address = run_settings.port_address;
    line_irq = run_settings.port_irq == 9 ? 2 : run_settings.port_irq;
    run_event_stage(RunStage::search);
    if (line_port_available(line_irq) == 0)
        stop_with_message(STOP_ROW_CENTRED, PORT_NOT_AVAILABLE_TEXT);
    note_show(-1, CHECKING_MODEM);
    if (modem_check_port() != 1) {
        window_close();
        stop_with_message(STOP_ROW_CENTRED, NOT_RESPONDING);
    }
}

// Pass step 6: the search over the candidate ports, which Escape abandons. Returns with its note
// still open.
void modem_searched() {
    run_event_stage(RunStage::search);
    note_show(-1, SEARCHING);
    status_colours_set();
    status_line(static_cast<int16_t>(screen_metrics.last_row), STATUS_CENTRE, 1, PRESS_ESC);
    if (modem_search() != 1) {
        window_close();
        stop_with_message(STOP_ROW_CENTRED, NOT_FOUND);
    }
    status_clear();
}

// Pass step 9: the modem found, with the COM number when the search found it. The box stays while
// the upgrade runs.
void found_box_show(bool searched) {
    const bool serial = modem_family == FAMILY_SERIAL;
    BoxLine port;
    BoxLine version;
    if (searched) {
        box_line_format(port, serial ? FOUND_SEARCHED_SERIAL : FOUND_SEARCHED_PARALLEL, found_entry,
                        line_address, line_irq);
    } else {
        box_line_format(port, serial ? FOUND_GIVEN_SERIAL : FOUND_GIVEN_PARALLEL, line_address,
                        line_irq);
    }
    box_line_format(version, PRESENT_VERSION, firmware_version);
    pass_record_identified(modem_family, firmware_version);
    run_event_identified();
    box_message_coloured(-1, FOUND_BOX_ROW, colour_scheme.notice_fg, colour_scheme.notice_bg,
                         port.text, version.text);
}

// Pass step 14: the upgrade for the modem's family and loader.
int upgrade_run() {
    if (modem_family == FAMILY_SERIAL) return run_serial_upgrade();
    if (early_parallel_firmware == 1) return run_resident_upgrade();
    return run_parallel_upgrade();
}

// Pass step 16: loop mode between passes. Returns when the next pass is to begin.
void loop_mode_next() {
    ++run_settings.loop_count;
    if (console_key_waiting() && console_key_read() == KEY_ESCAPE) program_shutdown();
    if (pass_result != 1) {
        console_keys_drop();
        console_key_read();
        program_shutdown();
    }
    line_close();
    window_close();  // the result box
    window_close();  // the found box
    if (run_settings.file_given) {
        // Odd passes finished: the next one takes the newest file by pattern; even: the named one.
        if (run_settings.loop_count % 2 == 1) {
            run_settings.firmware_file[0] = '\0';
        } else {
            std::memcpy(run_settings.firmware_file, run_settings.given_firmware_file,
                        PATH_FIELD_SIZE);
        }
    }
    console_keys_drop();
}

void pass_run() {
    // 1 to 3. The main menu, or the given port without prompts.
    if (!pass_record.open) pass_record_begin();
    status_clear();
    choice = run_settings.prompts ? choose_mode() : MODE_SPECIFY;
    if (choice == MODE_EXIT) program_shutdown();
    // 4. The port menus.
    if (choice == MODE_SPECIFY && run_settings.prompts) port_menus();
    // 5 to 7. A port given from anywhere is checked whatever the menu said; else the search.
    const bool searched = run_settings.port_address == 0;
    if (searched) {
        modem_searched();
    } else {
        given_port_check();
    }
    window_close();
    // 8 and 9. The family and the found box.
    std::snprintf(run_settings.family_text, SHORT_TEXT_SIZE, "%s",
                  modem_family == FAMILY_SERIAL ? "Serial" : "Parallel");
    found_box_show(searched);
    // 10. What the modem still sends.
    at_collect_reply(DRAIN_TICKS);
    // 11. The make.
    if (run_settings.make_check) {
        run_settings.makers_modem = static_cast<uint8_t>(query_modem_make());
        pass_record_make(make_answer);
    }
    // 12. The upload speed.
    if (choose_upload_speed(run_settings.upload_speed) != 1) {
        stop_with_message(STOP_ROW_LOW, NO_UPLOAD_SPEED_TEXT);
    }
    // 13. A file named for the other family.
    if (run_settings.file_family_known && run_settings.file_family != modem_family) {
        BoxLine message;
        stop_with_message(STOP_ROW_LOW, box_line_format_path(message, WRONG_FILE_TYPE,
                                                             run_settings.firmware_file));
    }
    // 14. The upgrade.
    pass_result = static_cast<int16_t>(upgrade_run());
    pass_record_end();
    run_event_pass_end();
    // 15 and 16. The end of the run, or the next pass.
    if (!run_settings.loop_mode) program_shutdown();
    loop_mode_next();
}

}  // namespace

void run_program(int argc, char** argv, PassObserver* observer) {
    pass_record_observer_set(observer);
    // 1. The machine, the settings and the program's screen.
    program_start(argc, argv);
    pass_record_begin();
    // 2. A reload runs at once.
    if (run_settings.reload) {
        reload_run();
        pass_record_end();
        run_event_pass_end();
        program_shutdown();
    }
    // 3. The banner and the start page; a start page not accepted ends the run.
    show_logo();
    if (show_start_page() != 1) program_shutdown();
    for (;;)
        pass_run();
}

void main_loop_reset() {
    choice = 0;
    pass_result = 0;
}
