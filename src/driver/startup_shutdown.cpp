// Start-up and shutdown of the run.
#include "driver/startup_shutdown.h"

#include <cstdio>

#include "driver/exit_status.h"
#include "driver/pass_record.h"
#include "driver/recovery_files.h"
#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/platform.h"
#include "machine/video_services.h"
#include "screen/colour_schemes.h"
#include "screen/frames.h"
#include "screen/screen_cells.h"
#include "screen/status_line.h"
#include "screen/windows.h"

ScreenStart screen_start;
uint16_t mouse_present = 0;

namespace {

const char WINDOWS_MESSAGE[] = "\nThis Program Cannot Execute in Windows [%04X]";
const char WINDOWS_ADVICE[] = "\nPlease Exit Windows and try again";
const char NO_VGA_MESSAGE[] = "\nThis Program Requires VGA Display Adapter!\n";
const char MEMORY_MESSAGE[] = "\nNot Enough Memory to Run Program! - %d\n";
const char SCREEN_SAVE_MESSAGE[] = "\nNot Enough Memory to Save Screen! - %d\n";

const char TITLE[] = " Modem Flash Firmware Update Program ";
const char VERSION_FORMAT[] = " Version %d.%02d  %s ";
constexpr int VERSION_MAJOR = 1;
constexpr int VERSION_MINOR = 0;
const char VERSION_DATE[] = "4/26/95";

constexpr int16_t SCREEN_FRAME_STYLE = 2;
constexpr uint32_t START_LINE_SPEED = 9600;

// The messages above come to at most about 60 characters with their number.
constexpr int MESSAGE_BUFFER_SIZE = 96;

// INT 33h AX=0000h: a mouse driver answers with AX = FFFFh.
constexpr uint8_t INT_MOUSE = 0x33;
constexpr uint16_t MOUSE_RESET = 0x0000;
constexpr uint16_t MOUSE_DRIVER_ANSWER = 0xFFFF;

[[noreturn]] void refuse(const char* message, int exit_code) {
    console_write(message);
    dos_exit(exit_code);
}

[[noreturn]] void refuse_with_number(const char* format, int number, int exit_code) {
    char message[MESSAGE_BUFFER_SIZE];
    std::snprintf(message, sizeof message, format, number);
    refuse(message, exit_code);
}

// 1 when a mouse driver answered the reset.
uint16_t mouse_reset() {
    Regs regs;
    regs.ax = MOUSE_RESET;
    cpu_int(INT_MOUSE, regs);
    return regs.ax == MOUSE_DRIVER_ANSWER ? 1 : 0;
}

// Windows, then the VGA, before anything else is looked at.
void machine_check(uint16_t* colour) {
    const uint16_t windows = windows_running();
    if (windows != 0) {
        char message[MESSAGE_BUFFER_SIZE];
        std::snprintf(message, sizeof message, WINDOWS_MESSAGE, windows);
        console_write(message);
        console_write(WINDOWS_ADVICE);
        refuse("\n", 0);
    }
    if (vga_present(colour) != 1) refuse(NO_VGA_MESSAGE, 1);
}

// The settings and file names of a fresh run.
void settings_reset(uint16_t colour) {
    run_settings_reset(static_cast<uint8_t>(colour));
    std::snprintf(update_files.serial_bootstrap_name, PATH_FIELD_SIZE, "%s", BOOTSTRAP_FILE_SERIAL);
    std::snprintf(update_files.parallel_bootstrap_name, PATH_FIELD_SIZE, "%s",
                  BOOTSTRAP_FILE_PARALLEL);
}

// Enough memory to run, and the whole DOS screen saved (window stack entry 0).
void memory_and_screen_save() {
    const int free_bytes = static_cast<int>(free_memory_bytes());
    if (free_bytes < static_cast<int>(MEMORY_NEEDED))
        refuse_with_number(MEMORY_MESSAGE, free_bytes, 1);
    if (screen_save_rect(0, 0, static_cast<int16_t>(screen_metrics.last_column),
                         static_cast<int16_t>(screen_metrics.last_row)) != 1) {
        refuse_with_number(SCREEN_SAVE_MESSAGE, free_bytes, 1);
    }
}

// The start state kept, then mode 3 with the program's font and bright backgrounds.
void video_setup() {
    screen_start.mode = video_get_mode();
    screen_start.cursor_column = cursor_column();
    screen_start.cursor_row = cursor_row();
    screen_start.cursor_shape = screen_metrics.cursor_shape;
    if (screen_start.mode != PROGRAM_VIDEO_MODE) video_set_mode(PROGRAM_VIDEO_MODE);
    cursor_show(0);
    font_load();
    screen_metrics_read();
    screen_start.attr_mode_control = attr_reg_read(ATTR_MODE_CONTROL);
    video_blank();
    attr_reg_write(ATTR_MODE_CONTROL,
                   static_cast<uint8_t>(screen_start.attr_mode_control & ~ATTR_MODE_BLINK));
    video_unblank();
}

// The colour scheme the settings ask for, and its name for the recovery files.
void scheme_load() {
    if (run_settings.colour) {
        scheme_load_colour();
        std::snprintf(run_settings.colour_text, SHORT_TEXT_SIZE, "%s", "Color");
    } else {
        scheme_load_mono();
        std::snprintf(run_settings.colour_text, SHORT_TEXT_SIZE, "%s", "Mono");
    }
}

void screen_colours_set() {
    current_colours = CurrentColours{colour_scheme.screen_fg, colour_scheme.screen_bg};
}

// The cleared screen in its double frame, the title in the top border and the version in the
// bottom one.
void screen_frame_draw() {
    const int16_t last_column = static_cast<int16_t>(screen_metrics.last_column);
    const int16_t last_row = static_cast<int16_t>(screen_metrics.last_row);
    screen_colours_set();
    area_clear(0, 0, last_column, last_row);
    frame_draw(0, 0, last_column, last_row, SCREEN_FRAME_STYLE);
    status_colours_set();
    status_line(0, STATUS_CENTRE, 0, TITLE);
    status_line(last_row, STATUS_CENTRE, 0, VERSION_FORMAT, VERSION_MAJOR, VERSION_MINOR,
                VERSION_DATE);
    screen_colours_set();
}

// The attribute controller and the video mode found at start, cursor hidden. The mode set comes
// last and gives the attribute controller the values of the mode found, which is what a run begun
// in another mode than 3 needs.
void video_restore() {
    video_blank();
    attr_reg_write(ATTR_MODE_CONTROL, screen_start.attr_mode_control);
    video_unblank();
    video_set_mode(screen_start.mode);
    screen_metrics_read();
    cursor_show(0);
}

// A blank in the mode's own attribute in the bottom right corner, the cursor as found, and in
// mode 3 the program's font.
void cursor_restore() {
    cursor_place(screen_metrics.last_column, screen_metrics.last_row);
    char_write_at_cursor(' ', static_cast<uint8_t>(screen_metrics.cursor_attribute));
    cursor_shape_set(screen_start.cursor_shape);
    cursor_show(1);
    cursor_place(screen_start.cursor_column, screen_start.cursor_row);
    if (screen_start.mode == PROGRAM_VIDEO_MODE) font_load();
}

}  // namespace

void program_version_text(char* text, int size) {
    // The frame's texts as they stand, less the blank at each end that sets them off there.
    char version[MESSAGE_BUFFER_SIZE];
    const int length = std::snprintf(version, sizeof version, VERSION_FORMAT, VERSION_MAJOR,
                                     VERSION_MINOR, VERSION_DATE);
    std::snprintf(text, static_cast<size_t>(size), "%.*s %.*s", static_cast<int>(sizeof TITLE) - 3,
                  TITLE + 1, length - 2, version + 1);
}

void program_start(int argc, char** argv) {
    uint16_t colour = 0;
    machine_check(&colour);                        // 1, 2: Windows and VGA tests
    screen_metrics_read();                         // 3: the video state
    settings_reset(colour);                        // 4: a fresh run's settings
    parse_command_line(argc, argv, run_settings);  // 5: the command line, or the LOG it names,
    recovery_files_claim();                        //    then the claim on the recovery files
    memory_and_screen_save();                      // 6, 7: free memory, DOS screen saved
    video_setup();                                 // 8: mode 3, font, bright backgrounds
    scheme_load();                                 // 9: the colour scheme
    screen_frame_draw();                           // 10, 11: the frame, title and version
    line_speed = START_LINE_SPEED;                 // 12: the line's first speed
    mouse_present = mouse_reset();                 // 13: the mouse
    tick_service_start();                          // 14: the tick service, last
}

void program_arguments_check(int argc, char** argv) {
    uint16_t colour = 0;
    machine_check(&colour);
    settings_reset(colour);
    parse_command_line(argc, argv, run_settings);
}

void program_shutdown() {
    // The pass's record first: the events stream's end object is made of it. A run that ends
    // before any pass has one of its own, so that its end is told too.
    if (pass_record.pass == 0) pass_record_begin();
    pass_record_end();
    run_event_run_end();
    // 1 to 4: the tick service first, then the line, the mouse and the files still open.
    tick_service_stop();
    line_close();
    if (mouse_present) mouse_reset();
    record_file_close();
    recovery_file_close();
    // 5 to 7: the attribute controller, the video mode, the cursor hidden.
    video_restore();
    // 8: every window closed, the last putting the saved DOS screen back.
    while (window_close() == 1) {
    }
    // 9 to 11: the corner, the cursor and (in mode 3) the font as found.
    cursor_restore();
    // 12: a line end, and the end of the process.
    console_write("\n\r");
    dos_exit(program_exit_code);
}

void startup_shutdown_reset() {
    screen_start = ScreenStart{};
    mouse_present = 0;
}
