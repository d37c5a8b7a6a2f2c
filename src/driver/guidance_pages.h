// The guidance pages, prompts and selection menus of the program driver: the start-up banner, the
// start page with its rules for safe use, the main, port-address and IRQ menus, and the one way the
// program waits for an answer. Each page or menu opens its window, waits for the user and closes
// it again before it returns; only the status line on the last row is left cleared.
#pragma once

#include <cstdint>

#include "screen/menus.h"
#include "screen/text_format.h"

// Waits for the answer to a prompt, 0 to 127. With prompts: keys typed ahead are thrown away, then
// the 7-bit character code of the next key is returned (0 for a key without a character, such as a
// function key or a keypad arrow). Without prompts: a pause of 9 ticks without reading the
// keyboard, then 0. Every caller takes 0 as its "yes" or Enter, so the no-prompt mode runs through
// every prompt.
int wait_for_key();

// The start-up banner: 11 lines, 76 x 13 cells with its frame, centred, in the logo colours. It
// stands 180 ticks with prompts and 18 without, or until a key with a character is pressed (keys
// without one are used up and do not end it).
constexpr int LOGO_LINES = 11;
constexpr int LOGO_ART_LINES = 9;
constexpr int LOGO_ART_WIDTH = 72;
extern const char* const LOGO[LOGO_LINES];
void show_logo();

// The start page and its Enter prompt. 1 accepted: Enter, a key without a character, or the
// no-prompt pause; 0 any other key, and the program ends.
constexpr int START_PAGE_LINES = 19;
extern const PageLine START_PAGE[START_PAGE_LINES];
int show_start_page();

// The menus, each ended by an item without text, and the help boxes of the main menu's items.
extern const ItemHelp AUTO_HELP;
extern const ItemHelp SPECIFY_HELP;
extern const MenuItem MAIN_MENU[];
extern const MenuItem ADDRESS_MENU[];
extern const MenuItem IRQ_MENU[];

// The answers of the main menu.
constexpr uint16_t MODE_AUTOMATIC = 1;
constexpr uint16_t MODE_SPECIFY = 2;
constexpr uint16_t MODE_EXIT = 4;

// The main menu: MODE_AUTOMATIC, MODE_SPECIFY, or MODE_EXIT for its exit item and for Escape.
uint16_t choose_mode();
// The port-address menu: 0x3F8, 0x2F8, 0x3E8 or 0x2E8; 0 for its exit item and for Escape.
uint16_t choose_address();
// The IRQ menu: 2, 3, 4, 5, 7 or 9 (the caller stores 9 as 2); 0 for its exit item and for Escape.
uint16_t choose_irq();
