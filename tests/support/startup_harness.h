// Runs of the program, or of a part of it, as a DOS process on a fresh virtual-time machine, with
// every module of the program put back to its start values first, and what the run left behind:
// its exit code and its standard output.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/program_reset.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "support/screen_harness.h"

namespace test_support {

struct ProgramRun {
    int exit_code = -1;
    std::string out;  // everything written to standard output
};

// A fresh machine with options, the program's modules reset, then before() (to prepare the machine
// as the program is to find it) and body as the DOS process.
ProgramRun program_process(const pc::MachineOptions& options, const std::function<void()>& body,
                           const std::function<void()>& before = {});

// The argument vector of a run: argument 0 is the program's name, then args. Valid while the
// object lives.
class ProgramArgs {
  public:
    explicit ProgramArgs(const std::vector<std::string>& args, const char* name = "ORVENTUP.EXE");
    int argc() const { return static_cast<int>(pointers_.size()) - 1; }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// run_program with these arguments.
ProgramRun program_run(const std::vector<std::string>& args,
                       const pc::MachineOptions& options = pc::MachineOptions{},
                       const std::function<void()>& before = {});

// program_start with these arguments, then body, then program_shutdown (unless body ended the
// run).
ProgramRun program_started(const std::vector<std::string>& args, const std::function<void()>& body,
                           const pc::MachineOptions& options = pc::MachineOptions{},
                           const std::function<void()>& before = {});

// The cells of the active page (character and attribute, row by row), and pieces of them.
struct ScreenCells {
    std::array<uint8_t, pc::TEXT_CELLS * 2> bytes{};

    uint8_t character(int x, int y) const { return bytes[(y * pc::TEXT_COLUMNS + x) * 2]; }
    uint8_t attribute(int x, int y) const { return bytes[(y * pc::TEXT_COLUMNS + x) * 2 + 1]; }
    // The code page 437 characters of count cells from (x, y).
    std::string text(int x, int y, int count) const;
    bool operator==(const ScreenCells&) const = default;
};
ScreenCells screen_cells();

// The scripted keyboard of screen_harness.h (each key typed once the program has waited for a key
// for a moment and, when the step says so, its text is on the screen), keeping the cells of each
// screen that waited for a key in *screens, and its text as the screen log writes it in *texts.
void keys_script(const std::vector<ScriptKey>& keys, std::vector<ScreenCells>* screens,
                 std::vector<std::string>* texts = nullptr);

// The bottom border as the shutdown of a prompt leaves it: the double line, corners included.
std::string plain_bottom_border();

}  // namespace test_support
