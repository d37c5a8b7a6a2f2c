#include "firmware/progress_bar.h"

#include <algorithm>
#include <cstdio>

#include "driver/guidance_pages.h"
#include "driver/pass_record.h"
#include "driver/run_events.h"
#include "firmware/box_line.h"
#include "firmware/srecord.h"
#include "machine/video_services.h"
#include "screen/boxes.h"
#include "screen/colour_schemes.h"
#include "screen/screen_cells.h"
#include "screen/status_line.h"
#include "screen/windows.h"

namespace {

constexpr uint8_t FULL_BLOCK = 219;
constexpr uint8_t LEFT_HALF_BLOCK = 221;

// An even half step starts a cell with its left half; an odd one completes it.
void draw_next_half_step(ProgressBar& bar) {
    if (bar.half_steps % 2 == 0) {
        cell_put(bar.cell, bar.row, LEFT_HALF_BLOCK, colour_scheme.bar_fill,
                 colour_scheme.progress_bg);
    } else {
        cell_put(bar.cell, bar.row, FULL_BLOCK, colour_scheme.bar_fill, colour_scheme.progress_bg);
        bar.cell = static_cast<int16_t>(bar.cell + 1);
    }
}

}  // namespace

void progress_bar_start(ProgressBar& bar) {
    // Full blocks in the progress background: the empty bar shows as one solid run of that colour.
    for (int16_t i = 0; i < bar.width; ++i) {
        cursor_place(static_cast<uint16_t>(bar.column + i), static_cast<uint16_t>(bar.row));
        char_write_at_cursor(FULL_BLOCK, colour_scheme.progress_bg);
    }
    bar.half_steps = 0;
    bar.records = 0;
    bar.threshold = bar.step;
    bar.cell = bar.column;
}

void progress_bar_record(ProgressBar& bar) {
    bar.records = static_cast<int16_t>(bar.records + 1);
    if (bar.records > bar.threshold) {
        bar.threshold = static_cast<int16_t>(bar.threshold + bar.step);
        if (bar.half_steps < 2 * bar.width) draw_next_half_step(bar);
        bar.half_steps = static_cast<int16_t>(bar.half_steps + 1);
    }
}

void progress_bar_mark_first(const ProgressBar& bar, uint8_t fg) {
    if (bar.width > 0)
        cell_put(bar.column, bar.row, LEFT_HALF_BLOCK, fg, colour_scheme.progress_bg);
}

void progress_bar_fill(ProgressBar& bar) {
    while (bar.half_steps < 2 * bar.width) {
        draw_next_half_step(bar);
        bar.half_steps = static_cast<int16_t>(bar.half_steps + 1);
    }
}

int upload_box_open(const char* title, const char* second_line, int16_t requested_width,
                    int16_t record_count, ProgressBar& bar, ProgressLayout& layout) {
    layout = ProgressLayout{};
    int drawn = box_progress(-1, 10, colour_scheme.progress_fg, colour_scheme.progress_bg, 2, 1, 0,
                             title, second_line, requested_width, &layout);
    upload_status(PLEASE_WAIT);
    // A box that grants no cells (or was refused) still gives a step: its width counts as one cell
    // there. The bar itself keeps the cells granted, so nothing is drawn over the bar's frame.
    bar = ProgressBar{};
    bar.width = layout.bar_width > 0 ? layout.bar_width : int16_t{0};
    bar.step = static_cast<int16_t>((record_count / std::max<int16_t>(bar.width, 1)) / 2);
    bar.row = static_cast<int16_t>(layout.bar_row);
    bar.column = static_cast<int16_t>(layout.bar_column);
    bar.cell = bar.column;
    return drawn;
}

void upload_status(const char* text) {
    CurrentColours kept = current_colours;
    status_colours_set();
    status_line(static_cast<int16_t>(screen_metrics.last_row), STATUS_CENTRE, 1, "%s", text);
    current_colours = kept;
}

int upload_file_unopened(const char* message_format, const char* file) {
    window_close();
    BoxLine message;
    show_stop_message(box_line_format_path(message, message_format, file));
    return -1;
}

void show_stop_message(const char* line1, const char* line2) {
    pass_record_outcome(PassOutcome::stopped, line1, line2);
    run_event_stage(RunStage::result);
    box_message(-1, 10, line1, line2, nullptr, nullptr);
    upload_status(PRESS_ANY_KEY);
    wait_for_key();
}
