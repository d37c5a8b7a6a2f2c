#include "driver/program_reset.h"

#include "driver/exit_status.h"
#include "driver/main_loop.h"
#include "driver/pass_record.h"
#include "driver/recovery_files.h"
#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "driver/startup_shutdown.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/video_services.h"
#include "modem/at_exchange.h"
#include "modem/modem_discovery.h"
#include "screen/toolkit.h"

void program_modules_reset() {
    run_settings_reset(1);
    dry_run = 0;
    srecord_reset();
    serial_line_reset();
    tick_timers_reset();
    at_exchange_reset();
    modem_discovery_reset();
    video_services_reset();
    screen_toolkit_reset();
    recovery_files_reset();
    run_events_reset();
    startup_shutdown_reset();
    exit_status_reset();
    main_loop_reset();
    pass_record_reset();
}
