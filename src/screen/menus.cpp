// The selection menu: its box, the highlight bar with its mark and help box, and the key loop.
#include "screen/menus.h"

#include <cstring>

#include "machine/platform.h"
#include "machine/video_services.h"
#include "screen/draw_cursor.h"
#include "screen/keyboard_input.h"
#include "screen/screen_cells.h"
#include "screen/windows.h"

// A menu runs from a caller's table: the items are measured and drawn once, then a loop turns each
// key into a move, a choice or an exit. The layout, colours and help records sit in menu_state,
// which the highlight routines read, so it must be filled before the first highlight. A help box
// is a window opened on top of the menu's own, so it is closed before the bar moves and before the
// menu returns, which leaves the menu box as the one the caller closes. The table must stay valid
// until then.
MenuState menu_state;

namespace {

// The items of the active menu, as its table gives them.
const MenuItem* menu_items = nullptr;

// Keys as key_poll reports them.
constexpr uint16_t ASCII_EXTENDED = 0x00;
constexpr uint16_t ASCII_CURSOR_BLOCK = 0xE0;
constexpr uint16_t ASCII_ENTER = 0x0D;
constexpr uint16_t ASCII_ESCAPE = 0x1B;
constexpr uint16_t SCAN_UP = 0x48;
constexpr uint16_t SCAN_DOWN = 0x50;
constexpr uint16_t SCAN_HOME = 0x47;
constexpr uint16_t SCAN_END = 0x4F;

int16_t item_row(int item) {
    return static_cast<int16_t>(menu_state.first_row + item);
}

// The mark is put first because the recolouring starts at the same column and so gives it the
// highlight colours too. The item's text is not written again.
void highlight(int item) {
    const int16_t row = item_row(item);
    if (menu_state.mark == 1) cell_put_char(menu_state.item_column, row, MENU_MARK);
    cells_recolour(menu_state.item_column, row, menu_state.hilite_fg, menu_state.hilite_bg,
                   menu_state.bar_width);
    const ItemHelp* help = menu_state.help[item];
    menu_state.help_open = 0;
    // A help record without lines opens no box, so there is nothing to close for it later.
    if (help != nullptr && info_box(help->x, help->y, help->lines, help->colour_type) == 1) {
        menu_state.help_open = 1;
    }
}

// Clearing the flag makes a second call harmless; without that, it would close the menu's own box.
void help_close() {
    if (menu_state.help_open == 1) window_close();
    menu_state.help_open = 0;
}

void highlight_remove(int item) {
    help_close();
    const int16_t row = item_row(item);
    // The blank stands for the first character of the item's text, which the mark had overwritten;
    // a text that began with anything else would lose it.
    if (menu_state.mark == 1) cell_put_char(menu_state.item_column, row, ' ');
    cells_recolour(menu_state.item_column, row, menu_state.item_fg, menu_state.item_bg,
                   menu_state.bar_width);
}

// The old item is restored while *current still names it. Moving to the item already highlighted
// just draws it afresh.
void highlight_move(int* current, int item) {
    highlight_remove(*current);
    *current = item;
    highlight(item);
}

// The item an extended key moves to, or -1 for a key that does nothing.
int extended_target(uint16_t scan, int current) {
    // Up and Down wrap round: with 5 items last is 4, so Up from 0 gives 4 and Down from 4 gives
    // 0. Home and End return -1 when already there, which avoids a needless redraw.
    const int last = menu_state.item_count - 1;
    switch (scan) {
        case SCAN_UP:
            return current == 0 ? last : current - 1;
        case SCAN_DOWN:
            return current == last ? 0 : current + 1;
        case SCAN_HOME:
            return current == 0 ? -1 : 0;
        case SCAN_END:
            return current == last ? -1 : last;
        default:
            return -1;
    }
}

// Codes are compared exactly, so a letter needs both hotkeys to work in either case. When two
// items share a code, the earlier one wins.
int hotkey_item(uint16_t ascii) {
    for (int i = 0; i < menu_state.item_count; ++i) {
        if (menu_items[i].hotkey1 == ascii || menu_items[i].hotkey2 == ascii) return i;
    }
    return -1;
}

// Closes the help box but leaves the bar on the chosen item. Each output pointer may be null and
// is then skipped.
int item_choose(int item, int16_t* chosen_number, char* chosen_text, uint16_t* chosen_value) {
    help_close();
    if (chosen_value != nullptr) *chosen_value = menu_items[item].value;
    if (chosen_number != nullptr) *chosen_number = static_cast<int16_t>(item + 1);
    if (chosen_text != nullptr) {
        size_t length = strlen(menu_items[item].text);
        // An 85-character text is cut to 79 characters, which leaves the last of the 80 bytes for
        // the terminator.
        if (length > MENU_TEXT_SIZE - 1) length = MENU_TEXT_SIZE - 1;
        memcpy(chosen_text, menu_items[item].text, length);
        chosen_text[length] = '\0';
    }
    return 1;
}

}  // namespace

int menu_select(int16_t x, int16_t y, uint8_t item_fg, uint8_t item_bg, uint8_t hilite_fg,
                uint8_t hilite_bg, int16_t frame_style, int16_t shadow_type, uint8_t shadow_colour,
                const MenuItem* items, int16_t* chosen_number, char* chosen_text,
                uint16_t* chosen_value, int16_t initial_item, int16_t mark) {
    menu_state = MenuState{};
    menu_state.item_fg = item_fg;
    menu_state.item_bg = item_bg;
    menu_state.hilite_fg = hilite_fg;
    menu_state.hilite_bg = hilite_bg;
    menu_state.mark = mark;
    const KeptCursor kept = cursor_keep();
    // The outputs are cleared up front, so the returns without a choice need not touch them.
    if (chosen_number != nullptr) *chosen_number = 0;
    if (chosen_text != nullptr) chosen_text[0] = '\0';
    if (chosen_value != nullptr) *chosen_value = 0;

    int count = 0;
    int width = 0;
    // The count is tested before the item is read, so a table of eight items needs no end entry.
    while (items != nullptr && count < MENU_MAX_ITEMS && items[count].text != nullptr &&
           items[count].text[0] != '\0') {
        menu_state.help[count] = items[count].help;
        int length = static_cast<int>(strlen(items[count].text));
        if (length > width) width = length;
        ++count;
    }
    if (count == 0) return 0;
    menu_items = items;
    // The box is width + 4 columns wide: a frame and a blank on each side of the text. With 80
    // columns and a width of 20, x is 28, the box spans columns 28 to 51 and the items start at
    // 30.
    if (x == -1) x = static_cast<int16_t>((screen_metrics.columns - width - 3) / 2);
    if (y == -1) y = static_cast<int16_t>((screen_metrics.rows - count - 1) / 2);
    menu_state.item_column = static_cast<int16_t>(x + 2);
    menu_state.first_row = static_cast<int16_t>(y + 1);
    menu_state.item_count = static_cast<int16_t>(count);

    framed_box_open(x, y, static_cast<int16_t>(x + width + 3), static_cast<int16_t>(y + count + 1),
                    item_fg, item_bg, frame_style, shadow_type, shadow_colour);
    for (int i = 0; i < count; ++i)
        text_put(items[i].text, menu_state.item_column, item_row(i));

    // Turns the number from 1 into an index from 0 within the table: with 3 items, 0 gives 0, 2
    // gives 1 and 7 gives 2.
    int current = initial_item < 1 ? 0 : initial_item > count ? count - 1 : initial_item - 1;
    // Set before the first highlight, since info_box swaps these colours for a help box whose
    // colour type it does not list.
    current_colours = CurrentColours{hilite_fg, hilite_bg};
    cursor_give_back(kept);
    // The bar width has to be known before highlight, which recolours that many cells.
    menu_state.bar_width = static_cast<int16_t>(width);
    highlight(current);

    for (;;) {
        uint16_t scan = 0;
        uint16_t ascii = 0;
        key_read(&scan, &ascii);
        // Extended keys are taken out first: their code 0 would otherwise match an item whose
        // unused hotkey is 0. For the same reason Escape and Enter cannot serve as hotkeys.
        if (ascii == ASCII_EXTENDED || ascii == ASCII_CURSOR_BLOCK) {
            int target = extended_target(scan, current);
            if (target >= 0) highlight_move(&current, target);
        } else if (ascii == ASCII_ESCAPE) {
            highlight_remove(current);
            return 0;
        } else if (ascii == ASCII_ENTER) {
            return item_choose(current, chosen_number, chosen_text, chosen_value);
        } else {
            int target = hotkey_item(ascii);
            if (target < 0) continue;
            // The bar moves to the item before it is chosen, so the box left on the screen shows
            // the choice; item_choose then closes the help box this may open.
            highlight_move(&current, target);
            return item_choose(current, chosen_number, chosen_text, chosen_value);
        }
    }
}

// Only the records are cleared; a box still on the screen is not closed.
void menus_reset() {
    menu_state = MenuState{};
    menu_items = nullptr;
}
