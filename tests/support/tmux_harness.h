// A program run in a real terminal: a tmux pane on a server of its own, read as text and driven
// with keys, in wall-clock time.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The text in single quotes for sh, quotes inside escaped.
std::string shell_quote(const std::string& text);

// True when tmux can be run here.
bool tmux_available();

class TmuxSession {
  public:
    TmuxSession();
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Runs tmux with the arguments on this session's server; its output into *out when given.
    // Returns what the shell returned.
    int tmux(const std::string& args, std::string* out = nullptr);
    // A detached session of width x height running the shell command line.
    bool start(int width, int height, const std::string& command_line);
    // The pane's text; with colours, tmux's SGR sequences where they change.
    std::string pane(bool colours = false);
    // Polls the pane until it shows text: false after about seconds (five unless told) without.
    bool wait_for(const std::string& text, bool colours = false, int seconds = 5);
    void send_keys(const std::string& keys);

  private:
    std::string socket_;
};

// The shell line that runs the orventup binary with arguments (quoted already) in directory, as a
// user at that terminal would: the terminal settings saved before and after (stty.before,
// stty.after), standard error and the exit status kept in files there (stderr, code), the shell's
// own lines THE-SHELL-BEFORE and SHELL-AGAIN around it.
std::string orventup_shell_line(const std::string& directory, const std::string& arguments);

// A pane captured with its colours (capture-pane -e): tmux writes SGR sequences where the
// colours change.
struct PaneCell {
    std::string glyph;
    int fg = -1, bg = -1;  // ANSI colour numbers 0..255; -1 the terminal's default
    bool bold = false, reverse = false, dim = false;
};
struct Pane {
    std::vector<std::vector<PaneCell>> rows;
    // The cell at column x of row y; a blank beyond the end of a row (tmux leaves out the blanks
    // that end one), "(none)" below the last row.
    const PaneCell& at(int x, int y) const;
    // The glyphs of row y.
    std::string text(int y) const;
};
Pane pane_parse(const std::string& text);

class ScratchDirectory;
// Waits for the end of such a run and checks its exit status and that the terminal was given back
// as it was: the shell's screen, no trace of the program's, the same settings.
void expect_terminal_given_back(TmuxSession& session, const ScratchDirectory& directory,
                                const std::string& exit_status);

}  // namespace test_support
