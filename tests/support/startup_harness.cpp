#include "support/startup_harness.h"

#include <algorithm>

#include "driver/exit_status.h"
#include "driver/main_loop.h"
#include "driver/pass_record.h"
#include "driver/recovery_files.h"
#include "driver/run_events.h"
#include "driver/run_settings.h"
#include "driver/startup_shutdown.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/video_services.h"
#include "modem/at_exchange.h"
#include "modem/modem_discovery.h"
#include "pc/dos.h"
#include "screen/toolkit.h"

namespace test_support {

ProgramRun program_process(const pc::MachineOptions& options, const std::function<void()>& body,
                           const std::function<void()>& before) {
    // The order matters: before() runs after the resets and the console clearing, so what it
    // prepares is not wiped, and ahead of the process that is to find it.
    pc::machine_reset(options);
    program_modules_reset();
    pc::console_clear();
    if (before) before();
    ProgramRun run;
    run.exit_code = pc::run_process(body);
    run.out = pc::console_output();
    return run;
}

ProgramArgs::ProgramArgs(const std::vector<std::string>& args, const char* name) {
    texts_.push_back(name);
    texts_.insert(texts_.end(), args.begin(), args.end());
    for (std::string& text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

ProgramRun program_run(const std::vector<std::string>& args, const pc::MachineOptions& options,
                       const std::function<void()>& before) {
    ProgramArgs program_args(args);
    return program_process(
        options, [&] { run_program(program_args.argc(), program_args.argv()); }, before);
}

ProgramRun program_started(const std::vector<std::string>& args, const std::function<void()>& body,
                           const pc::MachineOptions& options, const std::function<void()>& before) {
    ProgramArgs program_args(args);
    return program_process(
        options,
        [&] {
            program_start(program_args.argc(), program_args.argv());
            body();
            program_shutdown();
        },
        before);
}

std::string ScreenCells::text(int x, int y, int count) const {
    std::string text;
    // Nothing stops at the row's end: text(78, 0, 4) reads columns 78 and 79 of row 0, then 0 and
    // 1 of row 1.
    for (int i = 0; i < count; ++i)
        text += static_cast<char>(character(x + i, y));
    return text;
}

ScreenCells screen_cells() {
    ScreenCells cells;
    const uint8_t* text = pc::vga_text();
    std::copy(text, text + cells.bytes.size(), cells.bytes.begin());
    return cells;
}

void keys_script(const std::vector<ScriptKey>& keys, std::vector<ScreenCells>* screens,
                 std::vector<std::string>* texts) {
    keyboard_script(keys);
    pc::typist_start(SCRIPT_THINK, [screens, texts](pc::KeyStroke) {
        if (screens != nullptr) screens->push_back(screen_cells());
        if (texts != nullptr) texts->push_back(screen_snapshot());
    });
}

std::string plain_bottom_border() {
    // Code page 437 bytes, not UTF-8: a corner, 78 double lines on an 80-column screen, and a
    // corner.
    return "\xC8" + std::string(pc::TEXT_COLUMNS - 2, '\xCD') + "\xBC";
}

}  // namespace test_support
