// The reloads: the firmware sent again, without a download command, to the loader that an
// interrupted upgrade left waiting in the modem. The serial and parallel reloads speak to the
// bootstrap at the recorded speed; the resident reload to the modem's resident loader at 9600.
#include "firmware/reload_procedures.h"

#include "driver/recovery_files.h"
#include "driver/run_settings.h"
#include "firmware/firmware_upload.h"
#include "firmware/procedure_screens.h"
#include "firmware/resident_upload.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "modem/at_exchange.h"
#include "modem/modem_discovery.h"

namespace {

// Whatever the modem still sends when the line opens is gathered and dropped.
constexpr uint16_t GATHER_TICKS = 9;

void reload_line_set(uint32_t speed) {
    line_speed = speed;
    line_address = run_settings.port_address;
    line_irq = run_settings.port_irq;
}

// Opens the line as set, sends one XON and gathers what the modem sends. A reload follows a run
// that may have ended without closing its line (killed, or the PC reset) while an XOFF of its own
// held the modem: the loader would then stay silent, as if it were gone. A line that cannot be
// opened (no port or an IRQ the driver refuses) stops the reload before anything is sent: 0.
int reload_line_open() {
    if (line_open() != 1) {
        procedure_stop(PORT_NOT_AVAILABLE_TEXT);
        return 0;
    }
    line_xon_send();
    at_collect_reply(GATHER_TICKS);
    return 1;
}

// Counts the flow-control characters the modem sends over the probe's ticks: a resident loader
// that lost its records signals with XON at 9600. 1 when more XON or more XOFF than threshold
// came.
int resident_loader_signalling(uint16_t threshold) {
    line_flush(1);
    delay_ticks(LOADER_PROBE_TICKS);
    return line_xon_count(0) > threshold || line_xoff_count(0) > threshold ? 1 : 0;
}

// A reload sends only a firmware file that passes its check: a loader still waiting in the modem
// is better left waiting than given a bad image. 0 after the stop.
int reload_file_checked() {
    if (check_record_file(run_settings.firmware_file) != -1) return 1;
    procedure_stop_file(BAD_FIRMWARE_TEXT, reload_file_name());
    return 0;
}

// The bootstrap protocol at the recorded speed, for the serial reload and for a parallel reload
// whose modem shows no resident loader.
int reload_through_bootstrap(ModemFamily family) {
    reload_line_set(run_settings.upload_speed);
    show_reload_information(family);
    if (reload_file_checked() != 1) return 0;
    // A reload typed by hand may name no speed: without one there is no divisor, and guessing a
    // speed the bootstrap does not listen at would only send it garbage.
    if (run_settings.upload_speed == 0) {
        procedure_stop(NO_UPLOAD_SPEED_TEXT);
        return 0;
    }
    if (reload_line_open() != 1) return 0;
    return bootstrap_upload_finish(upload_firmware(1), ResultBox::reloaded);
}

}  // namespace

int run_serial_reload() {
    return reload_through_bootstrap(FAMILY_SERIAL);
}

int run_parallel_reload() {
    // 1. The line at the resident loader's speed.
    reload_line_set(RESIDENT_LOADER_SPEED);
    if (reload_line_open() != 1) return 0;
    // 2 and 3. A resident loader signalling: the LOG says so from now on (with " Rom" and 9600),
    // and the resident reload takes over.
    if (resident_loader_signalling(PARALLEL_PROBE_THRESHOLD) == 1) {
        early_parallel_firmware = 1;
        if (write_reload_log() != 1) return -1;
        return run_resident_reload();
    }
    // 4 to 7. Otherwise the bootstrap of the interrupted upgrade is still waiting.
    return reload_through_bootstrap(FAMILY_PARALLEL);
}

int run_resident_reload() {
    // 1. The line at 9600, under the reload information box.
    reload_line_set(RESIDENT_LOADER_SPEED);
    show_reload_information(FAMILY_PARALLEL);
    if (reload_line_open() != 1) return 0;
    // 2 and 3. The loader signalling: the firmware goes to it again.
    if (resident_loader_signalling(RESIDENT_PROBE_THRESHOLD) == 1) {
        if (reload_file_checked() != 1) return 0;
        const int r = upload_firmware_resident(1);
        if (r == 1) show_result_box(ResultBox::resident_reloaded);
        if (r == -1) show_failure_page();
        return r;
    }
    // 4. No loader: is the modem working already?
    if (modem_factory_init() != 1) {
        show_result_box(ResultBox::abnormal);
        return 0;
    }
    // A modem that answers the set-up but cannot tell its version is not known to work: it gets
    // the abnormal box too, and the run counts as failed.
    if (modem_identify() != 1) {
        show_result_box(ResultBox::abnormal);
        return 0;
    }
    show_result_box(ResultBox::reload_cancelled);
    return 1;
}
