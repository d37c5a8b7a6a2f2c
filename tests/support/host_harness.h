// Real processes on a real line: orventup-modem serving a pseudo-terminal, and orventup started on
// its far end, in wall-clock time. The modem's reports tell what it holds.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// One report of the modem process (see virtual_modem/report.h).
struct ModemReport {
    std::string version;
    std::string mode;
    int records = -1;
    int erases = -1;
    std::string flash;
    std::string hash;
    std::string bootstrap;  // none, started, or "not started: " and why
    std::string text;       // the whole report, for failure messages
};

// orventup-modem with these arguments, in directory. Stopped (SIGTERM) when the object goes.
class ModemProcess {
  public:
    ModemProcess(const std::string& directory, const std::vector<std::string>& args);
    ~ModemProcess();
    ModemProcess(const ModemProcess&) = delete;
    ModemProcess& operator=(const ModemProcess&) = delete;

    // The far end's path, as the modem printed it ("" when it did not start).
    const std::string& path() const { return path_; }
    // Asks for a report (SIGUSR1) and reads it.
    ModemReport report();
    // Takes the unit off the line (SIGUSR2): its last report. swap_in() puts a fresh one on it.
    ModemReport swap_out();
    void swap_in();
    // Ends the modem (SIGTERM) and reads its last report; the exit code in *code when given.
    ModemReport stop(int* code = nullptr);
    // Waits for the process to end by itself (after --help or a refused argument): its exit
    // code, -1 when it did not end within a few seconds.
    int exit_code();
    // Asks for reports until one satisfies done, or about seconds have passed; the last one.
    template <typename Done>
    ModemReport report_until(Done done, int seconds) {
        ModemReport last = report();
        for (int i = 0; i < seconds * 20 && !done(last); ++i) {
            pause_briefly();
            last = report();
        }
        return last;
    }

  private:
    ModemReport read_report();
    std::string read_line();
    static void pause_briefly();

    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffered_;
    std::string path_;
};

// orventup with these arguments in directory: standard input a pipe that type() writes to (keys
// for the headless display), or /dev/null with null_input; standard output and error into files
// in the directory (orventup.out, orventup.err), so it runs headless. Given "--events=3", its
// events stream goes into orventup.events there.
// binary: another program run the same way (orventup-station), its output in the same files.
class OrventupProcess {
  public:
    OrventupProcess(const std::string& directory, const std::vector<std::string>& args,
                    bool drop_privileges = false, bool null_input = false,
                    const char* binary = ORVENTUP_BINARY);
    ~OrventupProcess();
    OrventupProcess(const OrventupProcess&) = delete;
    OrventupProcess& operator=(const OrventupProcess&) = delete;

    // Waits for the end, at most seconds: the exit code, or -1 after a signal or the time-out
    // (the process is then killed).
    int wait(int seconds);
    void kill_dead();              // SIGKILL: no shutdown, nothing more sent
    void send_signal(int number);  // wait() then tells the end
    bool running();
    // Waits until the file (in its directory) holds text, at most seconds and no longer than the
    // program runs; whether it does.
    bool file_shows(const std::string& name, const std::string& text, int seconds);
    // Writes keys to its standard input; false when it takes them no more.
    bool type(const std::string& keys);
    // Closes its standard input: no key comes any more.
    void end_input();
    // Sends it a signal (SIGHUP for a dropped connection).
    void signal(int number);
    // The signal that ended it, 0 when it exited (after wait).
    int end_signal() const;
    // Its resident memory in KiB (VmRSS), -1 once it has ended.
    long resident_kib() const;
    // The processes it started that run now (their parent is this one).
    std::vector<pid_t> children() const;

  private:
    std::string directory_;
    pid_t pid_ = -1;
    int keys_ = -1;
    int status_ = 0;
};

// The hash of the flash that the S3 records of the file would leave in the modem's default part.
std::string file_hash(const std::string& path);

// What the modem must hold after an upgrade to firmware from the files in directory: the file of
// records records, byte for byte, in command mode with the new version.
void expect_upgraded(const ModemReport& report, const std::string& directory,
                     const std::string& firmware, int records);

}  // namespace test_support
