// The settings of one run, taken from the command line (or from the reload LOG that repeats an
// interrupted upgrade). The text rules that its parsers share with the rest of the program are in
// driver/text_rules.h, the DOS path normaliser in driver/file_path.h.
//
// Every refusal here prints its message on standard output and ends the process: the screen is
// still the DOS screen when the command line is read.
#pragma once

#include <cstdint>

#include "driver/file_path.h"
#include "modem/modem_family.h"

inline constexpr char PROGRAM_NAME[] = "ORVENTUP";

inline constexpr int SHORT_TEXT_SIZE = 16;

inline constexpr uint16_t ROM_OPTION_NONE = 0;
inline constexpr uint16_t ROM_OPTION_ROM = 1;
inline constexpr uint16_t ROM_OPTION_RAM = 2;

struct RunSettings {
    uint16_t port_address;                      // 0x3F8, 0x2F8, 0x3E8, 0x2E8; 0 none
    uint16_t port_irq;                          // 2, 3, 4, 5, 7 or 8 (9 is stored as 2); 0 none
    uint32_t upload_speed;                      // a speed of SPEED_TABLE; 0 chosen automatically
    char firmware_file[PATH_FIELD_SIZE];        // upper-case path; empty: found by pattern
    char given_firmware_file[PATH_FIELD_SIZE];  // as named on the command line, for loop mode
    uint8_t file_given;                         // a file was named on the command line
    uint8_t file_family_known;                  // file_family is valid
    ModemFamily file_family;                    // from the DS or DP of the file name
    ModemFamily family_wanted;                  // whose reload runs with reload
    char family_text[SHORT_TEXT_SIZE];          // "Serial" or "Parallel"
    uint16_t rom_option;                        // ROM_OPTION_NONE, _ROM or _RAM
    uint8_t prompts;                            // 0: "noprompt"
    uint8_t loop_mode;
    uint16_t loop_count;  // passes finished in loop mode
    uint8_t reload;
    uint8_t log_replay;                 // the settings come from the reload LOG
    uint8_t makers_modem;               // the modem counts as one of the maker's own
    uint8_t make_check;                 // ask the modem for its make
    uint8_t colour;                     // colour scheme (else mono)
    char colour_text[SHORT_TEXT_SIZE];  // "Color" or "Mono", set with the screen
    // The firmware file a replayed LOG names that does not exist (upper case; empty for none),
    // for the reload's messages: firmware_file then stays empty.
    char missing_firmware_file[PATH_FIELD_SIZE];
};

// The one record of the run, and the names of the two recovery files (ORVENTUP.BAT, ORVENTUP.LOG).
extern RunSettings run_settings;
// The host's dry run: each pass finds and identifies the modem and checks the files, then ends at
// the CAUTION page as if "N" were answered: nothing is sent and no LOG is written. Set before the
// run; the command line never changes it.
extern uint8_t dry_run;
extern char batch_file_name[PATH_FIELD_SIZE];
extern char log_file_name[PATH_FIELD_SIZE];

struct SpeedRow {
    const char* name;
    uint32_t speed;
};
// Upload speeds by the text that names them, searched from the top: an argument takes the first
// row whose name it begins with.
inline constexpr int SPEED_TABLE_SIZE = 19;
inline constexpr SpeedRow SPEED_TABLE[SPEED_TABLE_SIZE] = {
    {"50", 50},     {"75", 75},     {"110", 110},   {"150", 150},    {"300", 300},
    {"600", 600},   {"1200", 1200}, {"18", 1800},   {"20", 2000},    {"24", 2400},
    {"48", 4800},   {"72", 7200},   {"96", 9600},   {"144", 14400},  {"192", 19200},
    {"288", 28800}, {"384", 38400}, {"576", 57600}, {"115", 115200},
};

// Puts the defaults back, empties the texts and builds the recovery file names. colour_default is
// the answer of the VGA test (1 colour display, 0 monochrome).
void run_settings_reset(uint8_t colour_default);

void print_usage();
// Fills settings from the reload LOG, passing over what it cannot use. 1 read, 0 not opened.
int replay_reload_log(RunSettings& settings);
// What the arguments ask for before any setting: the usage (help, ?), the replay of the reload
// LOG (which ends the arguments read), or a run. The first of the first two decides, as
// parse_command_line reads them; the host entry asks it before the screen.
enum class ArgumentsAsk : uint8_t { run, usage, log_replay };
ArgumentsAsk arguments_ask(int count, char** args);
// Examines arguments 1 to count - 1, then checks that they make a run. Returns only when they do.
void parse_command_line(int count, char** args, RunSettings& settings);
