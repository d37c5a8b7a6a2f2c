// Start-up and shutdown as the user meets them: the refusals on standard output with their exit
// codes, the program's screen with its frame, title and version, and the machine handed back as
// it was found, with the exit code that tells how the run ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/exit_status.h"
#include "driver/recovery_files.h"
#include "driver/run_settings.h"
#include "driver/startup_shutdown.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"
#include "line/tick_timers.h"
#include "machine/platform.h"
#include "machine/video_services.h"
#include "screen/windows.h"
#include "support/process_harness.h"
#include "support/screen_harness.h"
#include "support/startup_harness.h"

namespace {

using namespace test_support;

// The key scripts below pair each key with text like this, so a key belongs to a particular screen
// and not to a moment in time.
const char START_PAGE_TEXT[] = "IMPORTANT INFORMATION";
const char MENU_TEXT[] = "Automatic Detection of Modem";

pc::MachineOptions machine(pc::Display display = pc::Display::colour_vga) {
    pc::MachineOptions options;
    options.display = display;
    return options;
}

pc::MachineOptions with_windows(uint16_t mode) {
    pc::MachineOptions options;
    options.windows_mode = mode;
    return options;
}

// Memory is given in paragraphs of 16 bytes while the refusal prints bytes: 6249 paragraphs appear
// as 99984.
pc::MachineOptions with_memory(uint32_t paragraphs) {
    pc::MachineOptions options;
    options.free_memory_paragraphs = paragraphs;
    return options;
}

// Takes every entry of the window stack, so the save of the whole screen finds none free.
void window_stack_fill() {
    for (int i = 0; i < WINDOW_STACK_SIZE; ++i)
        ASSERT_EQ(screen_save_rect(0, 0, 0, 0), 1);
}

// The run ends at the start page with Escape: the shortest run that goes through the shutdown.
void escape_at_start_page() {
    keyboard_script({{keys::ESCAPE, START_PAGE_TEXT}});
}

// Besides the wording, the cases pin the order of the checks. Windows and a missing VGA are
// refused even when help is asked for, and a bad command line is reported before a shortage of
// memory.
TEST(Startup, RefusalsBeforeTheScreenIsTouched) {
    const std::string windows_advice = "\nPlease Exit Windows and try again\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        pc::MachineOptions options;
        // Prepares the machine ahead of the run; it is empty where the options alone bring about
        // the refusal.
        std::function<void()> before;
        std::string out;
        int exit_code;
    };
    // The Windows cases expect the mode word as four hex digits, 3 giving [0003], and exit code 0,
    // while the other refusals give 1. With 100 paragraphs, just 1600 bytes, memory is short too,
    // yet the lone address is what gets reported. The failed screen save has 0x8000 paragraphs, or
    // 524288 bytes, so its refusal comes from the full window stack and not from the memory check.
    const std::vector<Case> cases = {
        {"windows_enhanced",
         {},
         with_windows(3),
         {},
         "\nThis Program Cannot Execute in Windows [0003]" + windows_advice,
         0},
        {"windows_standard_before_help",
         {"help"},
         with_windows(2),
         {},
         "\nThis Program Cannot Execute in Windows [0002]" + windows_advice,
         0},
        {"windows_unanswered",
         {},
         with_windows(0xFFFF),
         {},
         "\nThis Program Cannot Execute in Windows [FFFF]" + windows_advice,
         0},
        {"no_vga",
         {},
         machine(pc::Display::none),
         {},
         "\nThis Program Requires VGA Display Adapter!\n",
         1},
        {"no_vga_before_help",
         {"help"},
         machine(pc::Display::none),
         {},
         "\nThis Program Requires VGA Display Adapter!\n",
         1},
        {"memory_99984",
         {},
         with_memory(6249),
         {},
         "\nNot Enough Memory to Run Program! - 99984\n",
         1},
        {"memory_after_command_line",
         {"0x3F8"},
         with_memory(100),
         {},
         "\nPlease Specify Both Address and Irq\n",
         1},
        {"screen_save_fails",
         {},
         with_memory(0x8000),
         window_stack_fill,
         "\nNot Enough Memory to Save Screen! - 524288\n",
         1},
    };
    for (const Case& c : cases) {
        ProgramRun run = program_run(c.args, c.options, c.before);
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
        // This holds for the failed screen save as well: the save has to come before the first
        // change to the display, or there would be nothing to put back.
        EXPECT_FALSE(pc::vga_screen_touched()) << c.name;
    }
}

// One directory, one run: while another process holds the directory, a run there (a recovery
// with LOG too) is refused before the screen, with exit code 2, and reads or writes nothing of
// the other's recovery files. Once the other has gone, the run goes on.
TEST(Startup, SecondRunInTheDirectoryIsRefused) {
    ScratchDirectory dir;
    dir.enter();
    const std::string log = "ORVENTUP.EXE Color 0x03F8 4 9600 V34100DS.S37 Serial Reload\r\n";
    dir.write("ORVENTUP.LOG", log);
    // A small but well-formed firmware file. In the S3 record the count 09 covers four address
    // bytes, four data bytes and the checksum; the bytes from the count on add up to 0x13, whose
    // complement is the closing EC.
    dir.write("V34100DS.S37", "S3090000000001020304EC\r\nS70500000000FA\r\n");
    pc::MachineOptions options = machine();
    options.directory_lock = true;
    const std::string refused =
        "\nAnother ORVENTUP is running in this directory; ORVENTUP.LOG and ORVENTUP.BAT\n"
        "belong to it. One directory serves one modem at a time: wait for that run to\n"
        "end, or start the run for another modem in a directory of its own.\n";

    // The test itself plays the other process. A flock lock belongs to the open file description,
    // so a separate open of the same directory conflicts with it even within one process. LOCK_NB
    // makes a lock that is already taken fail the test instead of hanging it.
    const int other = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    // One command line for each way in: with prompts, the recovery from the LOG, and without
    // prompts. The LOG run matters most, since a usable LOG and its firmware file are both present
    // and it must still stop.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"0x3F8", "4"}, std::vector<std::string>{"LOG"},
          std::vector<std::string>{"noprompt", "0x2F8", "3", "V34100DS"}}) {
        ProgramRun run = program_run(args, options);
        EXPECT_EQ(run.out, refused) << args[0];
        EXPECT_EQ(run.exit_code, 2) << args[0];
        EXPECT_FALSE(pc::vga_screen_touched()) << args[0];
    }
    EXPECT_EQ(dir.read("ORVENTUP.LOG"), log);
    // Just the two files written above are there, so no refused run left an ORVENTUP.BAT or a
    // half-written LOG behind.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"ORVENTUP.LOG", "V34100DS.S37"}));
    // The run holds the directory while it runs: the other cannot take it meanwhile.
    close(other);
    // Starts as false, so the test also fails if the probe below is never reached.
    bool held_while_running = false;
    ProgramRun run = program_started(
        {"0x3F8", "4"},
        [&] {
            // The test has entered the scratch directory, so "." is the directory the run must
            // hold. A fresh open is needed to get a lock owner separate from the program's;
            // closing it also drops the lock if it was wrongly granted.
            const int probe = open(".", O_RDONLY | O_DIRECTORY);
            held_while_running = flock(probe, LOCK_EX | LOCK_NB) != 0;
            close(probe);
        },
        options);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(held_while_running);
}

// The other side of the memory_99984 case: 6250 paragraphs are exactly 100000 bytes, and one
// paragraph less is refused.
TEST(Startup, HundredThousandBytesAreEnough) {
    ProgramRun run = program_run({}, with_memory(6250), escape_at_start_page);
    EXPECT_EQ(run.out, "\n\r");
    EXPECT_EQ(run.exit_code, 0);
    // An empty script shows that Escape was really taken at the start page; exit code 0 alone
    // would not tell that from a run that ended earlier.
    EXPECT_EQ(keyboard_script_left(), 0u);
}

// The program's screen once the start-up is done, for each display and colour word.
TEST(Startup, ScreenFrameTitleAndVersion) {
    struct Case {
        const char* name;
        pc::Display display;
        std::vector<std::string> args;
        bool mouse;
        uint8_t screen_attribute;  // screen_fg on screen_bg
        const char* colour_text;
    };
    // Each display is run with and without a colour word, which shows that the word overrides the
    // display's default in both directions. An attribute holds the background in its high digit
    // and the foreground in its low one: 0x1F is bright white on blue, 0x0F bright white on black.
    const std::vector<Case> cases = {
        {"colour_vga", pc::Display::colour_vga, {}, false, 0x1F, "Color"},
        {"colour_vga_mono_word", pc::Display::colour_vga, {"mono"}, true, 0x0F, "Mono"},
        {"mono_vga_in_mode_7", pc::Display::mono_vga, {}, false, 0x0F, "Mono"},
        {"mono_vga_color_word", pc::Display::mono_vga, {"color"}, true, 0x1F, "Color"},
    };
    const std::string title = " Modem Flash Firmware Update Program ";
    const std::string version = " Version 1.00  4/26/95 ";
    // The division rounds down, so an odd remainder goes to the right: the title's 37 characters
    // start at column (80 - 37) / 2 = 21, the version's 23 at column 28.
    const int title_x = (80 - static_cast<int>(title.size())) / 2;
    const int version_x = (80 - static_cast<int>(version.size())) / 2;
    for (const Case& c : cases) {
        pc::MachineOptions options = machine(c.display);
        options.mouse = c.mouse;
        ProgramRun run = program_started(
            c.args,
            [&] {
                // One snapshot serves all the cell checks, taken while the program is still up,
                // because the shutdown puts the old screen back.
                const ScreenCells cells = screen_cells();
                EXPECT_EQ(cells.text(0, 0, 1), "\xC9") << c.name;
                EXPECT_EQ(cells.text(79, 0, 1), "\xBB") << c.name;
                EXPECT_EQ(cells.text(0, 24, 1), "\xC8") << c.name;
                EXPECT_EQ(cells.text(79, 24, 1), "\xBC") << c.name;
                // The top edge runs from column 1 up to the title, 20 cells, since the corner
                // takes column 0.
                EXPECT_EQ(cells.text(1, 0, title_x - 1), std::string(title_x - 1, '\xCD'));
                EXPECT_EQ(cells.text(title_x, 0, title.size()), title) << c.name;
                EXPECT_EQ(cells.text(version_x, 24, version.size()), version) << c.name;
                for (int y = 1; y < 24; ++y) {
                    EXPECT_EQ(cells.text(0, y, 1), "\xBA") << c.name << " row " << y;
                    EXPECT_EQ(cells.text(1, y, 78), std::string(78, ' ')) << c.name << " row " << y;
                }
                EXPECT_EQ(cells.attribute(40, 12), c.screen_attribute) << c.name;
                EXPECT_EQ(cells.attribute(0, 0), c.screen_attribute) << c.name;
                EXPECT_EQ(cells.attribute(title_x, 0), 0xF0) << c.name;
                EXPECT_EQ(cells.attribute(version_x, 24), 0xF0) << c.name;

                // Mode 3 is expected on the mono display too; there the colour setting changes the
                // attributes and not the mode.
                EXPECT_EQ(pc::vga_mode(), 3) << c.name;
                // With blinking enabled, the top bit of an attribute makes the character blink. It
                // has to be off for 0xF0, the title's and version's attribute, to show as black on
                // bright white.
                EXPECT_FALSE(pc::vga_blink_enabled()) << c.name;
                EXPECT_TRUE(pc::vga_display_enabled()) << c.name;
                EXPECT_TRUE(pc::vga_font_loaded(0)) << c.name;
                EXPECT_FALSE(pc::vga_cursor().visible) << c.name;
                EXPECT_STREQ(run_settings.colour_text, c.colour_text) << c.name;
                EXPECT_EQ(line_speed, 9600u) << c.name;
                EXPECT_EQ(tick_timers.started, 1) << c.name;
                EXPECT_EQ(mouse_present, c.mouse ? 1 : 0) << c.name;
                EXPECT_STREQ(update_files.serial_bootstrap_name, "AMD_DS14.S37");
                EXPECT_STREQ(update_files.parallel_bootstrap_name, "AMD_DP14.S37");
                EXPECT_STREQ(batch_file_name, "ORVENTUP.BAT");
                EXPECT_STREQ(log_file_name, "ORVENTUP.LOG");
            },
            options);
        EXPECT_EQ(run.exit_code, 0) << c.name;
    }
}

// A DOS screen as the program finds it: every cell its own character and colour, the cursor
// somewhere in the middle.
void dos_screen_paint() {
    // The characters run from '!' to 'z', so no cell is blank, and each row is shifted by seven
    // against the one above: row 1 starts with '('. A cleared, shifted or partly restored screen
    // therefore differs from this one.
    for (int y = 0; y < pc::TEXT_ROWS; ++y) {
        std::string row;
        for (int x = 0; x < pc::TEXT_COLUMNS; ++x)
            row += static_cast<char>('!' + (x + y * 7) % 90);
        // The attribute changes with the row as well, from 0x07 in row 0 to 0x1F in row 24, so
        // colours that come back wrong are noticed even where the characters are right.
        screen_put(0, y, row, static_cast<uint8_t>(0x07 + y));
    }
    Regs place;
    // BIOS video function 2 sets the cursor position, with the row in DH and the column in DL.
    place.ax = 0x0200;
    place.dx = Regs::pair(17, 5);  // row 17, column 5
    cpu_int(0x10, place);
}

// What a run could leave changed on the display. Taken once before the run and once after it, and
// compared by expect_found_state.
struct FoundState {
    ScreenCells cells;
    uint8_t mode;
    pc::VgaCursor cursor;
    // This register holds the blink enable bit, which the program's screen needs off, so a
    // shutdown that forgets to restore it shows up here.
    uint8_t mode_control;
    bool font_loaded;
};

// The values are listed in the order of the struct's members, which the brace initialisation
// relies on.
FoundState found_state() {
    return {screen_cells(), pc::vga_mode(), pc::vga_cursor(),
            pc::vga_attr_register(pc::ATTR_MODE_CONTROL), pc::vga_font_loaded(0)};
}

// The machine after the run is as before it, except that the corner cell the shutdown blanks
// holds a blank in the mode's own attribute, and that a run begun in mode 3 leaves the program's
// font loaded.
void expect_found_state(const FoundState& before, const char* name) {
    const FoundState after = found_state();
    ScreenCells expected = before.cells;
    // A cell is two bytes, the character and then its attribute, so the last cell of the 80 by 25
    // screen is at bytes 3998 and 3999. The painted screen has 'd' in 0x1F there, so the blank in
    // 0x07 is a visible change and not a coincidence.
    expected.bytes[(pc::TEXT_CELLS - 1) * 2] = ' ';
    expected.bytes[(pc::TEXT_CELLS - 1) * 2 + 1] = 0x07;
    EXPECT_TRUE(after.cells == expected) << name;
    EXPECT_EQ(after.mode, before.mode) << name;
    EXPECT_EQ(after.cursor.column, before.cursor.column) << name;
    EXPECT_EQ(after.cursor.row, before.cursor.row) << name;
    EXPECT_EQ(after.cursor.visible, before.cursor.visible) << name;
    EXPECT_EQ(after.cursor.start_line, before.cursor.start_line) << name;
    EXPECT_EQ(after.cursor.end_line, before.cursor.end_line) << name;
    EXPECT_EQ(after.mode_control, before.mode_control) << name;
    EXPECT_TRUE(pc::vga_display_enabled()) << name;
    // Compared with the starting mode and not with the earlier font state: after a run begun in
    // mode 2 or 7 the program's font must be gone.
    EXPECT_EQ(after.font_loaded, before.mode == 3) << name;
}

TEST(Shutdown, PutsTheScreenBackAsFound) {
    struct Case {
        const char* name;
        pc::Display display;
        uint8_t start_mode;
    };
    const std::vector<Case> cases = {
        {"mode_3", pc::Display::colour_vga, 3},
        {"mode_2", pc::Display::colour_vga, 2},
        {"mono_mode_7", pc::Display::mono_vga, 7},
    };
    for (const Case& c : cases) {
        FoundState before{};
        // The order in this preparation matters. Setting a mode clears the screen, so the painting
        // comes after it, and the snapshot comes after both so that it holds what the program will
        // find.
        ProgramRun run = program_run({}, machine(c.display), [&] {
            Regs set_mode;
            set_mode.ax = c.start_mode;
            cpu_int(0x10, set_mode);
            dos_screen_paint();
            before = found_state();
            escape_at_start_page();
        });
        EXPECT_EQ(keyboard_script_left(), 0u) << c.name;
        EXPECT_EQ(run.out, "\n\r") << c.name;
        EXPECT_EQ(run.exit_code, 0) << c.name;
        // Confirms that the mode change took effect; without it the case could pass while testing
        // the mode the machine happened to start in.
        EXPECT_EQ(before.mode, c.start_mode) << c.name;
        expect_found_state(before, c.name);
    }
}

// The started program is left with its line open and two files open, and nothing in the test
// closes them, so whatever is clean afterwards was cleaned by the shutdown.
TEST(Shutdown, PutsBackVectorsAndMaskAndClosesTheFiles) {
    ScratchDirectory dir;
    dir.write("V34100DS.S37", "S70500000000FA\r\n");
    dir.enter();
    FarAddress timer_before{}, line_vector_before{};
    uint8_t mask_before = 0;
    // The last function passed runs before the program starts and records the machine's own state;
    // the first one runs once the start-up is done.
    ProgramRun run = program_started(
        {},
        [&] {
            line_address = 0x3F8;
            line_irq = 4;
            ASSERT_EQ(line_open(), 1);
            record_file_slot.file = dos_fopen("V34100DS.S37", "r");
            ASSERT_NE(record_file_slot.file, nullptr);
            // A reload LOG cut off while it was being written.
            std::snprintf(recovery_file_slot.path, sizeof recovery_file_slot.path, "LOG.NEW");
            recovery_file_slot.file = dos_fopen("LOG.NEW", "w");
            ASSERT_NE(recovery_file_slot.file, nullptr);
            dos_fputs("ORVENTUP.EXE Col", recovery_file_slot.file);
            // Shows that the program has replaced the timer vector. Otherwise finding the old
            // value after the run would prove nothing.
            EXPECT_NE(vector_peek(0x08), timer_before);
        },
        pc::MachineOptions{},
        [&] {
            timer_before = vector_peek(0x08);
            // Hardware interrupts 0 to 7 use vectors 0x08 to 0x0F, so the IRQ 4 chosen above
            // arrives at 0x0C. Port 0x21 is the mask register of the same interrupt controller.
            line_vector_before = vector_peek(0x0C);
            mask_before = port_in(0x21);
        });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(vector_peek(0x08), timer_before);
    EXPECT_EQ(vector_peek(0x0C), line_vector_before);
    EXPECT_EQ(port_in(0x21), mask_before);
    EXPECT_EQ(line_is_open, 0);
    EXPECT_EQ(tick_timers.started, 0);
    EXPECT_EQ(record_file_slot.file, nullptr);
    EXPECT_EQ(recovery_file_slot.file, nullptr);
    // LOG.NEW has to be removed and not merely closed, so that a fragment of a LOG is not left on
    // disk.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"V34100DS.S37"});
}

// How the run ends decides its exit code; the shutdown is the same either way.
TEST(Shutdown, ExitCodeTellsHowTheRunEnded) {
    const std::string MENU_KEYS = "Use Arrow keys";
    const std::string ADDRESS = "Please Select Modem Address";
    const std::string IRQ = "Please Select Modem IRQ Number";
    struct Case {
        const char* name;
        std::vector<ScriptKey> keys;
        int exit_code;
    };
    // Leaving by choice is a success wherever it happens, from the start page down to the nested
    // IRQ menu; only the search that fails gives 1. The menu cases walk one level deeper each
    // time, ending with Escape at the level under test.
    const std::vector<Case> cases = {
        {"start_page_declined", {{keys::ascii('n'), START_PAGE_TEXT}}, 0},
        {"escape_in_main_menu", {{keys::ENTER, START_PAGE_TEXT}, {keys::ESCAPE, MENU_TEXT}}, 0},
        {"exit_item",
         {{keys::ENTER, START_PAGE_TEXT}, {keys::END, MENU_TEXT}, {keys::ENTER, MENU_TEXT}},
         0},
        {"escape_in_address_menu",
         {{keys::ENTER, START_PAGE_TEXT},
          {keys::DOWN, MENU_TEXT},
          {keys::ENTER, MENU_TEXT},
          {keys::ESCAPE, ADDRESS}},
         0},
        {"escape_in_irq_menu",
         {{keys::ENTER, START_PAGE_TEXT},
          {keys::DOWN, MENU_TEXT},
          {keys::ENTER, MENU_TEXT},
          {keys::ENTER, ADDRESS},
          {keys::ESCAPE, IRQ}},
         0},
        // The search finds no modem on this machine: the stop message, and a failed run.
        {"modem_not_found",
         {{keys::ENTER, START_PAGE_TEXT},
          {keys::ENTER, MENU_TEXT},
          {keys::ENTER, " Modem Not Found! "}},
         1},
    };
    for (const Case& c : cases) {
        FoundState before{};
        ProgramRun run = program_run({}, machine(), [&] {
            dos_screen_paint();
            before = found_state();
            keyboard_script(c.keys);
        });
        // Keys left over would mean that the run ended before it reached one of the screens the
        // script names, perhaps with the right exit code by accident.
        EXPECT_EQ(keyboard_script_left(), 0u) << c.name;
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(run.out, "\n\r") << c.name;
        expect_found_state(before, c.name);
    }
}

TEST(Shutdown, MarkedFailureEndsWithExitCodeOne) {
    struct Case {
        const char* name;
        // Stands in for the program's work between start-up and shutdown; the run shuts down when
        // it returns.
        std::function<void()> ending;
        int exit_code;
    };
    // Marking only records the failure: the run still goes through the whole shutdown, and a
    // second mark leaves the exit code at 1.
    const std::vector<Case> cases = {
        {"not_marked", [] {}, 0},
        {"marked_then_shutdown", [] { program_mark_failed(); }, 1},
        {"marked_twice",
         [] {
             program_mark_failed();
             program_mark_failed();
         },
         1},
    };
    for (const Case& c : cases) {
        FoundState before{};
        ProgramRun run = program_started({}, c.ending, machine(), [&] {
            dos_screen_paint();
            before = found_state();
        });
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(run.out, "\n\r") << c.name;
        expect_found_state(before, c.name);
    }
}

// Both runs take place in one process, so a mark that outlived the first run would turn the second
// one's 0 into 1.
TEST(Shutdown, NextRunStartsUnmarked) {
    ProgramRun failed = program_started({}, [] { program_mark_failed(); });
    EXPECT_EQ(failed.exit_code, 1);
    ProgramRun next = program_started({}, [] {});
    EXPECT_EQ(next.exit_code, 0);
}

// Without prompts the run passes the banner and the start page by itself and shows no menu.
TEST(RunProgram, WithoutPromptsNoMenuIsShown) {
    // The flags belong to the test and not to the preparing function, because the hook set there
    // goes on writing to them after that function has returned.
    bool banner = false, start_page = false, menu = false;
    ProgramRun run = program_run({"0x3F8", "4", "noprompt"}, pc::MachineOptions{}, [&] {
        pc::keyboard_wait_hook_set([&](pc::Time) {
            // Each flag stays set once its text has been seen, so a page that is gone by the next
            // call still counts.
            banner = banner || screen_shows("T A R V E N I X");
            start_page = start_page || screen_shows("IMPORTANT INFORMATION");
            menu = menu || screen_shows("Use Arrow keys");
        });
    });
    EXPECT_TRUE(banner);
    EXPECT_TRUE(start_page);
    EXPECT_FALSE(menu);
    EXPECT_EQ(run.out, "\n\r");
    // The search and the upgrade are not in the program yet.
    EXPECT_EQ(run.exit_code, 1);
}

}  // namespace
