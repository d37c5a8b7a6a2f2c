// A program run in a real terminal: a tmux pane on a server of its own, read as text and driven
// with keys, in wall-clock time.
#pragma once

#include <string>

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

}  // namespace test_support
