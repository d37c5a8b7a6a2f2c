// Selection menus: a framed box of up to eight items, one highlighted by a coloured bar and a check
// mark, moved with the arrow keys, Home and End, chosen with Enter or a hotkey, abandoned with
// Escape. While an item with a help record is highlighted its help box shows as well.
#pragma once

#include <cstdint>

#include "screen/boxes.h"

constexpr int MENU_MAX_ITEMS = 8;
// Shown at the start of the highlighted item when the mark flag is 1.
constexpr uint8_t MENU_MARK = 0xFB;

// The help box of an item, shown by info_box while it is highlighted.
struct ItemHelp {
    int16_t x, y;                       // 0 centres as info_box does, -1 lets text_box centre
    const char* lines[INFO_BOX_LINES];  // null for absent lines, present ones first
    int16_t colour_type;
};

// One item of a menu's table. The table ends at the first item whose text is null or empty. Texts
// are shown whole, so they begin with a blank that the check mark takes.
struct MenuItem {
    const char* text;
    uint16_t value;
    uint16_t hotkey1, hotkey2;  // character codes choosing the item; 0 for none
    const ItemHelp* help;       // or null
};

// The one menu that can be active at a time.
struct MenuState {
    uint8_t item_fg, item_bg;
    uint8_t hilite_fg, hilite_bg;
    int16_t mark;
    int16_t bar_width;  // the length of the longest item text
    const ItemHelp* help[MENU_MAX_ITEMS];
    int16_t help_open;
    // Where the menu's items lie and how many there are.
    int16_t item_column, first_row, item_count;
};

extern MenuState menu_state;

// The longest item text a chosen-text buffer of this size takes whole; a longer one is cut.
constexpr int MENU_TEXT_SIZE = 80;

// Draws the menu and reads keys until an item is chosen (1) or Escape abandons it (0); 0 at once,
// with nothing drawn, for a table without items. Outputs: the chosen item's number from 1, a copy
// of its text (chosen_text holds the longest item text, at most MENU_TEXT_SIZE bytes are written)
// and its value; 0, "" and 0 when abandoned. On return the box is still on the screen, its help box
// closed, and current_colours holds the highlight colours: the caller restores its colours and
// closes the box with window_close. The initial item counts from 1; one outside the items is taken
// as the nearest item.
int menu_select(int16_t x, int16_t y, uint8_t item_fg, uint8_t item_bg, uint8_t hilite_fg,
                uint8_t hilite_bg, int16_t frame_style, int16_t shadow_type, uint8_t shadow_colour,
                const MenuItem* items, int16_t* chosen_number, char* chosen_text,
                uint16_t* chosen_value, int16_t initial_item, int16_t mark);

// Puts menu_state back to its start value.
void menus_reset();
