// The host display: the terminal or headless display, the keys from standard input and the
// screen log, started and stopped together.
#include "host/display.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/host_input.h"
#include "host/screen_log.h"
#include "host/shown_text.h"
#include "host/signals.h"
#include "host/terminal_display.h"
#include "pc/keyboard.h"

namespace host {

DisplayKind display_kind_for_host() {
    return terminal_output_available() ? DisplayKind::terminal : DisplayKind::headless;
}

int display_prepare(DisplayKind kind, pc::Display* vga) {
    if (kind == DisplayKind::terminal) terminal_prepare(vga);
    return 1;
}

int display_start(DisplayKind kind, const char* screen_log_path) {
    static bool at_exit = false;
    if (!at_exit) {
        at_exit = true;
        std::atexit(display_stop);
    }
    if (screen_log_path != nullptr && screen_log_path[0] != '\0' &&
        !screen_log_start(screen_log_path)) {
        std::fprintf(stderr, "ORVENTUP cannot write the screen log \"%s\".\n",
                     shown_text(screen_log_path).c_str());
        return 0;
    }
    host_keys_start(STDIN_FILENO);
    if (kind == DisplayKind::terminal)
        terminal_start(screen_log_path != nullptr && screen_log_path[0] != '\0');
    hangup_watch_start(display_hung_up);
    return 1;
}

bool display_drawing() {
    return terminal_drawing();
}

void display_hung_up() {
    terminal_stop();
    host_keys_stop();
    pc::keyboard_input_end();
    screen_log_note("the terminal hung up: the display goes on headless, with no keyboard");
}

void display_stop() {
    screen_log_stop();
    terminal_stop();
    host_keys_stop();
    terminal_guard_release();
}

}  // namespace host
