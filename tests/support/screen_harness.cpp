#include "support/screen_harness.h"

#include <cstdio>

#include "host/key_decoder.h"
#include "host/screen_log.h"
#include "pc/vga.h"

namespace test_support {
namespace {

std::vector<std::string> script_screens;

const uint8_t* cell(int x, int y) {
    // Two bytes a cell, row by row: with 80 columns, cell (79, 24) starts at byte 3998.
    return pc::vga_text() + (y * pc::TEXT_COLUMNS + x) * 2;
}

}  // namespace

uint8_t screen_char(int x, int y) {
    return cell(x, y)[0];
}
uint8_t screen_attr(int x, int y) {
    return cell(x, y)[1];
}

std::string screen_row(int y) {
    const std::string all = screen_snapshot();
    // Rows are found by counting line feeds, since a UTF-8 character may take several bytes. y
    // must be a row of the screen.
    size_t start = 0;
    for (int row = 0; row < y; ++row)
        start = all.find('\n', start) + 1;
    return all.substr(start, all.find('\n', start) - start);
}

std::string screen_attr_row(int y) {
    std::string text;
    for (int x = 0; x < pc::TEXT_COLUMNS; ++x) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", screen_attr(x, y));
        text += hex;
    }
    return text;
}

std::string screen_snapshot() {
    return host::screen_snapshot_text(pc::vga_text());
}

bool screen_shows(const std::string& text) {
    for (int y = 0; y < pc::TEXT_ROWS; ++y) {
        if (screen_row(y).find(text) != std::string::npos) return true;
    }
    return false;
}

void screen_put(int x, int y, const std::string& cp437, uint8_t attribute) {
    uint8_t* to =
        memory_at(pc::TEXT_SEGMENT, static_cast<uint16_t>((y * pc::TEXT_COLUMNS + x) * 2));
    for (char c : cp437) {
        *to++ = static_cast<uint8_t>(c);
        *to++ = attribute;
    }
}

pc::KeyStroke keys::ascii(char c) {
    return host::key_for_ascii(static_cast<uint8_t>(c));
}

bool key_push(pc::KeyStroke key) {
    return pc::keyboard_push(key);
}

bool keys_push(const std::string& ascii) {
    for (char c : ascii) {
        // Stops at the first key that does not fit; the keys before it stay in the buffer.
        if (!pc::keyboard_push(keys::ascii(c))) return false;
    }
    return true;
}

void keyboard_script(const std::vector<ScriptKey>& script, pc::Time think) {
    script_screens.clear();
    pc::typist_reset();
    for (const ScriptKey& step : script) {
        std::function<bool()> ready;
        // The text is copied into the condition because it is tested later, when script may be
        // gone. A step without text keeps an empty condition.
        if (!step.when_shown.empty())
            ready = [text = step.when_shown] { return screen_shows(text); };
        pc::typist_queue({step.key, ready});
    }
    pc::typist_start(think, [](pc::KeyStroke) { script_screens.push_back(screen_snapshot()); });
}

size_t keyboard_script_left() {
    return pc::typist_pending();
}
const std::vector<std::string>& keyboard_script_screens() {
    return script_screens;
}

}  // namespace test_support
