// Scratch directories for tests that touch files, and runs of the real orventup binary in them.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes. Its own name is a DOS name (8 characters), so DOS paths can reach it. enter()
// makes it the current directory until then.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    void enter();
    // Writes bytes exactly as given (no line-end translation); name is relative to the directory.
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void make_directory(const std::string& name) const;
    // The entries of the directory (or of a directory below it), sorted, without . and ..
    std::vector<std::string> list(const std::string& below = "") const;

  private:
    std::string path_;
    std::string previous_directory_;
};

// Whether text is a time as the program writes them, ISO 8601 in UTC with milliseconds
// ("2026-12-25T12:40:01.234Z").
bool iso_utc_time(const std::string& text);
constexpr size_t ISO_UTC_TIME_SIZE = 24;
// The screen log with the times of day taken out of its headers ("--- screen at 1.500 s, TIME"
// becomes "--- screen at 1.500 s"), for tests that check the machine time.
std::string without_times_of_day(const std::string& log);

struct ProcessResult {
    std::string out;  // everything written to standard output
    int exit_code = -1;
};

// Runs the orventup binary with these arguments (argument 0 is supplied) in directory, standard
// input empty, standard output captured.
ProcessResult run_orventup(const std::string& directory, const std::vector<std::string>& args);

}  // namespace test_support
