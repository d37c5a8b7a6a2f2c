// The prompt wait, the banner, the start page and the three menus.
#include "driver/guidance_pages.h"

#include "driver/pass_record.h"
#include "driver/run_settings.h"
#include "line/tick_timers.h"
#include "machine/platform.h"
#include "machine/video_services.h"
#include "screen/boxes.h"
#include "screen/colour_schemes.h"
#include "screen/keyboard_input.h"
#include "screen/screen_cells.h"
#include "screen/status_line.h"
#include "screen/windows.h"

namespace {

// Without prompts a prompt stands about half a second.
constexpr uint16_t NO_PROMPT_PAUSE = 9;
// At about 18.2 ticks a second the banner stands some ten seconds with prompts and one second
// without, unless a key ends it sooner.
constexpr uint16_t LOGO_TICKS_PROMPTS = 180;
constexpr uint16_t LOGO_TICKS_NO_PROMPTS = 18;

// The look of every page and menu: double frame, shadow down and right in black, centred.
constexpr int16_t PAGE_FRAME = 2;
constexpr int16_t PAGE_SHADOW = SHADOW_DOWN_RIGHT;
constexpr uint8_t PAGE_SHADOW_COLOUR = 0;
// Passed in place of a column or row; the menus use it for the column only and keep a fixed row.
constexpr int16_t CENTRED = -1;

constexpr int16_t MAIN_MENU_ROW = 5;
constexpr int16_t PORT_MENU_ROW = 8;
constexpr int16_t FIRST_ITEM = 1;
constexpr int16_t MARK_ON = 1;

constexpr int KEY_ENTER = 0x0D;

const char PRESS_ENTER[] = " Press <ENTER> To Continue ";
const char MENU_KEYS[] = " Use Arrow keys to select choice and then press 'Enter' ";

int16_t last_row() {
    return static_cast<int16_t>(screen_metrics.last_row);
}

// One menu of the main loop, asked the one way all three are: the key help on the status row, the
// menu at the given row, everything but the cleared status row put back afterwards.
uint16_t menu_ask(const MenuItem* table, int16_t row, uint16_t escape_answer) {
    // Saved before the key help is written, because the status line and the menu both change the
    // colours or the cursor.
    const uint16_t visible = cursor_visible;
    const uint16_t column = cursor_column();
    const uint16_t cursor_at_row = cursor_row();
    const CurrentColours kept = current_colours;

    status_colours_set();
    status_line(last_row(), STATUS_CENTRE, 1, MENU_KEYS);

    // menu_select fills all three, but only the value is used, and only when it returns 1.
    int16_t chosen_number = 0;
    char chosen_text[MENU_TEXT_SIZE];
    uint16_t chosen_value = 0;
    const int chosen = menu_select(CENTRED, row, colour_scheme.menu_fg, colour_scheme.menu_bg,
                                   colour_scheme.menu_hilite_fg, colour_scheme.menu_hilite_bg,
                                   PAGE_FRAME, PAGE_SHADOW, PAGE_SHADOW_COLOUR, table,
                                   &chosen_number, chosen_text, &chosen_value, FIRST_ITEM, MARK_ON);

    current_colours = kept;
    window_close();
    status_colours_set();
    status_clear();
    // Placed before its visibility is put back, so the cursor does not show up at the menu's last
    // position.
    cursor_place(column, cursor_at_row);
    cursor_show(visible);
    // Any result but 1 counts as leaving the menu, and the caller decides which value stands for
    // that.
    return chosen == 1 ? chosen_value : escape_answer;
}

}  // namespace

// The array size is fixed by START_PAGE_LINES, which show_start_page also passes to text_page. An
// extra line here does not compile until the constant grows, while a missing one leaves an empty
// entry at the end that is still handed over.
const PageLine START_PAGE[START_PAGE_LINES] = {
    {".c--- IMPORTANT INFORMATION ---", {}},
    {" ", {}},
    {".l This program MUST be run from the DOS prompt by typing ORVENTUP", {}},
    {" ", {}},
    {".l Do NOT use this program with any of the following running:", {}},
    {".l      Shell Program", {}},
    {".l      Windows (Do Not use DOS Window or MS DOS Icon)", {}},
    {".l      Background Communications or Fax Programs", {}},
    {" ", {}},
    {".l Do NOT run this program from a floppy disk.", {}},
    {" ", {}},
    {".l Use this program ONLY with modems from Tarvenix Technologies.", {}},
    {" ", {}},
    {".l If an error occurs while uploading firmware to your Modem follow", {}},
    {".l the instructions very carefully.", {}},
    {".l FAILURE TO DO SO MAY RESULT IN PERMANENT DAMAGE TO YOUR MODEM.", {}},
    {" ", {}},
    {".l *** Please read the file README.TXT included with these files *** ", {}},
    {" ", {}},
};

const ItemHelp AUTO_HELP = {
    -1,
    13,
    {
        "If you are not sure of your Modem's Address and IRQ number,",
        "then select:  Automatic Detection of Modem.",
        " ",
        "If you have multiple Modems in your system,",
        "then select:  Specify Modem Address and IRQ.",
        " ",
        "Please read README.TXT if you have not already done so.",
        nullptr,
    },
    8,
};

// The text list has room for at least the eight entries AUTO_HELP fills, so the places after these
// three lines are null without being written out.
const ItemHelp SPECIFY_HELP = {
    -1,
    13,
    {
        "Select this item if you know the COM Port Address and IRQ",
        "number for your Modem. If you have multiple Modems in your",
        "system this method may be required.",
    },
    7,
};

// The second field is what menu_ask returns for the item. An entry with a null text closes each of
// the three tables.
const MenuItem MAIN_MENU[] = {
    {"  Automatic Detection of Modem", MODE_AUTOMATIC, 0, 0, &AUTO_HELP},
    {"  Specify Modem Address and IRQ ", MODE_SPECIFY, 0, 0, &SPECIFY_HELP},
    {"  Exit without upgrading", MODE_EXIT, 0, 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// The item values are the port addresses themselves. Exit carries 0, the same answer Escape gets
// in choose_address, so a caller needs one test for both.
const MenuItem ADDRESS_MENU[] = {
    {"  0x3F8 ", 0x3F8, 0, 0, nullptr}, {"  0x2F8 ", 0x2F8, 0, 0, nullptr},
    {"  0x3E8 ", 0x3E8, 0, 0, nullptr}, {"  0x2E8 ", 0x2E8, 0, 0, nullptr},
    {"  Exit  ", 0, 0, 0, nullptr},     {nullptr, 0, 0, 0, nullptr},
};

// 0 is free to mean Exit because IRQ 0 is not offered.
const MenuItem IRQ_MENU[] = {
    {" IRQ 2 ", 2, 0, 0, nullptr}, {" IRQ 3 ", 3, 0, 0, nullptr}, {" IRQ 4 ", 4, 0, 0, nullptr},
    {" IRQ 5 ", 5, 0, 0, nullptr}, {" IRQ 7 ", 7, 0, 0, nullptr}, {" IRQ 9 ", 9, 0, 0, nullptr},
    {" Exit  ", 0, 0, 0, nullptr}, {nullptr, 0, 0, 0, nullptr},
};

// With prompts, returns the key pressed. Without them, returns 0 after a short pause, so a caller
// must take 0 as "go on", as show_start_page does.
int wait_for_key() {
    // The first answer waited for after the firmware went out is its result.
    pass_record_upload_end();
    if (run_settings.prompts) {
        // Empties the buffer of characters typed ahead, which would otherwise answer a prompt the
        // user has not read yet.
        while (key_ascii_poll() != 0) {
        }
        return key_wait();
    }
    delay_ticks(NO_PROMPT_PAUSE);
    return 0;
}

void show_logo() {
    // Done before the banner goes up, since a key left over from earlier would end the loop below
    // at once.
    key_pause_flush(KEY_SETTLE);
    text_box(CENTRED, CENTRED, colour_scheme.logo_fg, colour_scheme.logo_bg, PAGE_FRAME,
             PAGE_SHADOW, PAGE_SHADOW_COLOUR, LOGO, LOGO_LINES);
    // Started after the box is drawn, so the banner gets its whole time on screen. The loop ends
    // on whichever comes first, the timer running out or a key with a character.
    wait_timer_start(run_settings.prompts ? LOGO_TICKS_PROMPTS : LOGO_TICKS_NO_PROMPTS);
    // A key without a character is taken from the buffer too, but gives 0 and the banner stays.
    while (wait_timer_left() != 0 && key_ascii_poll() == 0)
        cpu_idle();
    window_close();
}

// Returns 1 to go on and 0 when the user declines. Enter (0x0D) and the 0 of a run without prompts
// go on; another character, such as Escape (0x1B), declines.
int show_start_page() {
    text_page(CENTRED, CENTRED, colour_scheme.guide_fg, colour_scheme.guide_bg, PAGE_FRAME,
              PAGE_SHADOW, PAGE_SHADOW_COLOUR, START_PAGE, START_PAGE_LINES);
    status_colours_set();
    status_line(last_row(), STATUS_CENTRE, 1, PRESS_ENTER);
    key_pause_flush(KEY_SETTLE);
    const int key = wait_for_key();
    // The screen's own colours come back before the status row is cleared, whereas menu_ask sets
    // the status colours for that step.
    current_colours = CurrentColours{colour_scheme.screen_fg, colour_scheme.screen_bg};
    status_clear();
    window_close();
    return key == KEY_ENTER || key == 0 ? 1 : 0;
}

// Escape gives MODE_EXIT, the same as choosing the exit item.
uint16_t choose_mode() {
    return menu_ask(MAIN_MENU, MAIN_MENU_ROW, MODE_EXIT);
}

uint16_t choose_address() {
    return menu_ask(ADDRESS_MENU, PORT_MENU_ROW, 0);
}

// Returns the IRQ number, or 0 for both Exit and Escape.
uint16_t choose_irq() {
    return menu_ask(IRQ_MENU, PORT_MENU_ROW, 0);
}
