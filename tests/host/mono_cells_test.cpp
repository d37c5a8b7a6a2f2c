// How the cells of both colour schemes read without colours: a table of the cells the screens
// use, each with how a monochrome monitor shows it.
#include "host/mono_cells.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using host::MonoLook;

constexpr uint8_t FULL = 0xDB, LEFT_HALF = 0xDD, UPPER_HALF = 0xDF;

struct Case {
    const char* name;
    uint8_t character, attribute;
    MonoLook look;
};

TEST(MonoCells, TheCellsOfBothSchemes) {
    const Case cases[] = {
        // The mono scheme.
        {"mono_screen_text", 'A', 0x0F, MonoLook::bold},
        {"mono_shadow_on_the_screen", FULL, 0x00, MonoLook::blank},
        {"mono_shadow_bottom_row", UPPER_HALF, 0x00, MonoLook::blank},
        {"mono_box_text", 'A', 0x8F, MonoLook::reverse},
        {"mono_box_blank", ' ', 0x8F, MonoLook::reverse},
        {"mono_menu_item", 'A', 0x07, MonoLook::normal},
        {"mono_menu_highlight", 'A', 0x8F, MonoLook::reverse},
        {"mono_status_line", 'A', 0xF0, MonoLook::reverse},
        {"mono_bar_fill", FULL, 0x87, MonoLook::normal},
        {"mono_bar_half_step", LEFT_HALF, 0x87, MonoLook::normal},
        {"mono_bar_empty", FULL, 0x08, MonoLook::dim},
        // The colour scheme on a terminal without colours.
        {"colour_screen_text", 'A', 0x1F, MonoLook::bold},
        {"colour_box_text", 'A', 0x4F, MonoLook::reverse},
        {"colour_menu_item", 'A', 0x50, MonoLook::reverse},
        {"colour_menu_highlight", 'A', 0xDF, MonoLook::bold},
        {"colour_bar_fill", FULL, 0x3E, MonoLook::bold},
        {"colour_bar_empty", FULL, 0x03, MonoLook::dim},
        {"colour_shadow_on_the_screen", FULL, 0x10, MonoLook::blank},
        {"colour_erase_dim_phase", 'A', 0x17, MonoLook::normal},
        // A shadow over a box: the dark shadow on the box's light background.
        {"shadow_over_a_box", UPPER_HALF, 0x40, MonoLook::reverse},
        {"same_grey_twice", 'A', 0x88, MonoLook::blank_reverse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(host::mono_look(c.character, c.attribute)),
                  static_cast<int>(c.look))
            << c.name;
    }
}

}  // namespace
