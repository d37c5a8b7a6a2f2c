#include "driver/main_loop.h"

#include "driver/guidance_pages.h"
#include "driver/run_settings.h"
#include "driver/startup_shutdown.h"
#include "machine/video_services.h"
#include "screen/boxes.h"
#include "screen/colour_schemes.h"
#include "screen/screen_cells.h"
#include "screen/status_line.h"
#include "screen/windows.h"

namespace {

const char SELECT_ADDRESS[] = "  Please Select Modem Address ";
const char SELECT_IRQ[] = "  Please Select Modem IRQ Number ";
constexpr int16_t PORT_NOTE_ROW = 3;

// One port menu under its note; the note is closed again whatever the answer.
uint16_t port_menu_ask(const char* note, uint16_t (*choose)()) {
    box_note(-1, PORT_NOTE_ROW, colour_scheme.notice_fg, colour_scheme.notice_bg, 1,
             SHADOW_DOWN_RIGHT, 0, note);
    const uint16_t answer = choose();
    window_close();
    return answer;
}

}  // namespace

void run_program(int argc, char** argv) {
    // 1. The machine, the settings and the program's screen.
    program_start(argc, argv);

    // 2. A reload would run here at once; the reload procedures are not part of the program yet,
    // so a reload asked for cannot be done.
    if (run_settings.reload) program_shutdown_failed();

    // 3. The banner and the start page; a start page not accepted ends the run.
    show_logo();
    if (show_start_page() != 1) program_shutdown();

    // 4. The main menu and, for a given port, the address and IRQ menus.
    status_line(static_cast<int16_t>(screen_metrics.last_row), STATUS_CENTRE, 1, "");
    const uint16_t choice = run_settings.prompts ? choose_mode() : MODE_SPECIFY;
    if (choice == MODE_EXIT) program_shutdown();
    if (choice == MODE_SPECIFY && run_settings.prompts) {
        run_settings.port_address = port_menu_ask(SELECT_ADDRESS, choose_address);
        if (run_settings.port_address == 0) program_shutdown();
        const uint16_t irq = port_menu_ask(SELECT_IRQ, choose_irq);
        if (irq == 0) program_shutdown();
        run_settings.port_irq = irq == 9 ? 2 : irq;
    }

    // 5. The search for the modem and the upgrade are not part of the program yet: a run that
    // asked for them ends without having done it.
    program_shutdown_failed();
}
