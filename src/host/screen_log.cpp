// The screen log watches the text memory from the idle hook (the program changes it directly, so
// there is no write to be told of) and confirms the stillness with an event SETTLE after the last
// change it saw: the event finds the screen as the hook left it, or changed again and waits anew.
#include "host/screen_log.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/cp437.h"
#include "host/user_file.h"
#include "host/utc_time.h"
#include "pc/bus.h"
#include "pc/vga.h"

namespace host {
namespace {

constexpr pc::Time SETTLE = SCREEN_LOG_SETTLE_MILLIS * pc::NANOS_PER_MILLI;
constexpr pc::Time MOVING = SCREEN_LOG_MOVING_SECONDS * pc::NANOS_PER_SECOND;

struct ScreenLog {
    int fd = -1;
    std::string path;
    unsigned generation = 0;  // hooks of an earlier start stay in the machine; they check this
    std::array<uint8_t, pc::TEXT_CELLS * 2> seen{};
    std::string logged;
    pc::EventId settle = 0;
    bool settle_set = false;
    pc::Time logged_at = 0;  // when the last snapshot was written (or the log started)
    bool closed = false;     // a mode set ended the program's screen: what follows is not its own
};
ScreenLog screen_log;

bool seen_differs() {
    return std::memcmp(screen_log.seen.data(), pc::vga_text(), pc::TEXT_CELLS * 2) != 0;
}

std::string header(const char* what) {
    const pc::Time at = pc::now();
    char text[128];
    std::snprintf(text, sizeof text, "--- %s at %llu.%03llu s, %s", what,
                  static_cast<unsigned long long>(at / pc::NANOS_PER_SECOND),
                  static_cast<unsigned long long>(at % pc::NANOS_PER_SECOND / pc::NANOS_PER_MILLI),
                  iso_time_now().c_str());
    return text;
}

// Each entry goes out whole, at once; one that cannot be written is told (once) and the run goes
// on without it.
void write_entry(const std::string& entry) {
    user_file_write(screen_log.fd, screen_log.path, "the screen log", entry, false);
}

void write_snapshot(const std::string& text) {
    write_entry(header("screen") + "\n" + text);
    screen_log.logged = text;
    screen_log.logged_at = pc::now();
    screen_log.closed = false;
}

// The screen as it stands, when its text differs from the last one logged.
void snapshot_if_new() {
    const std::string text = screen_snapshot_text(pc::vga_text());
    if (text != screen_log.logged) write_snapshot(text);
}

void settled();

void changed() {
    // A screen that keeps moving (the progress of an upload) is logged all the same, now and then.
    if (!screen_log.closed && pc::now() - screen_log.logged_at >= MOVING) snapshot_if_new();
    std::memcpy(screen_log.seen.data(), pc::vga_text(), pc::TEXT_CELLS * 2);
    if (screen_log.settle_set) pc::event_cancel(screen_log.settle);
    screen_log.settle_set = true;
    screen_log.settle = pc::event_at(pc::now() + SETTLE, settled);
}

void settled() {
    screen_log.settle_set = false;
    if (screen_log.fd < 0) return;
    if (seen_differs()) {
        changed();
        return;
    }
    const std::string text = screen_snapshot_text(screen_log.seen.data());
    if (text != screen_log.logged) write_snapshot(text);
}

}  // namespace

std::string screen_snapshot_text(const uint8_t* cells) {
    std::string text;
    text.reserve(pc::TEXT_CELLS * 3 + pc::TEXT_ROWS);
    for (int row = 0; row < pc::TEXT_ROWS; ++row) {
        for (int column = 0; column < pc::TEXT_COLUMNS; ++column)
            utf8_append(text, cp437_unicode(cells[(row * pc::TEXT_COLUMNS + column) * 2]));
        text += '\n';
    }
    return text;
}

bool screen_log_start(const char* path) {
    screen_log_stop();
    const int fd = user_file_open(path);
    if (fd < 0) return false;
    const unsigned generation = screen_log.generation + 1;
    screen_log = ScreenLog{};
    screen_log.fd = fd;
    screen_log.path = path;
    screen_log.generation = generation;
    // The screen as found counts as seen, not as a change: the log begins with the first change.
    std::memcpy(screen_log.seen.data(), pc::vga_text(), pc::TEXT_CELLS * 2);
    screen_log.logged = screen_snapshot_text(screen_log.seen.data());
    screen_log.logged_at = pc::now();
    pc::vga_mode_set_hook_set([generation] {
        if (screen_log.generation != generation || screen_log.fd < 0) return;
        snapshot_if_new();
        screen_log.closed = true;
    });
    pc::idle_hook_add([generation] {
        if (screen_log.generation == generation && screen_log.fd >= 0 && seen_differs()) changed();
    });
    return true;
}

bool screen_log_note(const std::string& text) {
    if (screen_log.fd < 0) return false;
    write_entry(header("note") + ": " + text + "\n");
    return true;
}

void screen_log_stop() {
    if (screen_log.fd < 0) return;
    if (screen_log.settle_set) pc::event_cancel(screen_log.settle);
    screen_log.settle_set = false;
    // After the mode set of the program's end the screen is the one given back, not its own.
    if (!screen_log.closed) snapshot_if_new();
    user_file_done(screen_log.fd);
    ::close(screen_log.fd);
    screen_log.fd = -1;
}

}  // namespace host
