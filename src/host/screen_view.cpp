#include "host/screen_view.h"

#include <cstring>

#include "pc/vga.h"

namespace host {

int view_row_left_out(const uint8_t* cells, int keep_row) {
    constexpr size_t ROW_BYTES = pc::TEXT_COLUMNS * 2;
    for (int row = 1; row < pc::TEXT_ROWS - 1; ++row) {
        if (row == keep_row) continue;
        if (std::memcmp(cells + row * ROW_BYTES, cells + (row - 1) * ROW_BYTES, ROW_BYTES) == 0)
            return row;
    }
    return 0;
}

std::string view_title(const uint8_t* cells) {
    std::string title;
    for (int column = 0; column < pc::TEXT_COLUMNS; ++column) {
        const uint8_t c = cells[column * 2];
        if (c >= 0x20 && c < 0x7F) title += static_cast<char>(c);
    }
    const size_t first = title.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return title.substr(first, title.find_last_not_of(' ') - first + 1);
}

}  // namespace host
