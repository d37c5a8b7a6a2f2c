#include "driver/run_settings.h"

#include <cstdio>
#include <cstring>

#include "driver/file_path.h"
#include "driver/text_rules.h"
#include "machine/platform.h"

RunSettings run_settings;
uint8_t dry_run = 0;
char batch_file_name[PATH_FIELD_SIZE];
char log_file_name[PATH_FIELD_SIZE];

namespace {

constexpr int LOG_LINE_SIZE = 255;  // at most 254 characters a read
constexpr int LOG_TOKEN_CAPACITY = 32;

const char* const USAGE_LINES[] = {
    "Usage: ORVENTUP [baseaddr irq] [baud] [filename] [mono | color] [noprompt]",
    "Purpose: Upload Modem Firmware.",
    "Where all parameters are optional, case insensitive",
    "and may be specified in any order:",
    " ",
    "    baseaddr    0x3F8, 0x2F8, 0x3E8, 0x2E8",
    "         irq    2, 3, 4, 5, 7 or 9",
    "        baud    Baud Rate for Firmware Upload",
    "    filename    .S37 Firmware File Name",
    " ",
    "    Notes: Both baseaddr and irq must be specified",
    "           if given. (Irq 9 is Same as Irq 2).",
    " ",
    "    Example:",
    "           ORVENTUP 0x3F8 4 19200 V34100DS.S37",
    " ",
    "    Example:",
    "           ORVENTUP V34087DS 38400",
    " ",
    "    Example:",
    "           ORVENTUP 0x2F8 3",
    " ",
    " ",
};

[[noreturn]] void illegal_parameter(const char* argument) {
    // Written in pieces so that an argument of any length comes out exactly as typed.
    console_write("\n");
    console_write(PROGRAM_NAME);
    console_write(" Illegal Parameter: '");
    console_write(argument);
    console_write("'");
    console_write("\nPlease Type: ");
    console_write(PROGRAM_NAME);
    console_write(" help\n");
    dos_exit(1);
}

void set_family(RunSettings& settings, ModemFamily family) {
    settings.family_wanted = family;
    copy_text(settings.family_text, SHORT_TEXT_SIZE,
              family == FAMILY_SERIAL ? "Serial" : "Parallel");
}

// The keywords that mean the same on the command line and in the LOG. True when one matched.
bool apply_setting_keyword(const char* text, RunSettings& settings) {
    if (keyword_matches(text, "noprompt")) {
        settings.prompts = 0;
    } else if (keyword_matches(text, "mono")) {
        settings.colour = 0;
    } else if (keyword_matches(text, "color")) {
        settings.colour = 1;
    } else if (keyword_matches(text, "reload")) {
        settings.reload = 1;
    } else if (keyword_matches(text, "serial")) {
        set_family(settings, FAMILY_SERIAL);
    } else if (keyword_matches(text, "parallel")) {
        set_family(settings, FAMILY_PARALLEL);
    } else if (keyword_matches(text, "Rom")) {
        settings.rom_option = ROM_OPTION_ROM;
    } else if (keyword_matches(text, "Ram")) {
        settings.rom_option = ROM_OPTION_RAM;
    } else {
        return false;
    }
    return true;
}

// The text after "0x" must be one of the four UART addresses.
bool apply_port_address(const char* digits, RunSettings& settings) {
    uint32_t value = 0;
    if (!parse_hex_number(digits, &value)) return false;
    for (uint16_t address : COM_ADDRESSES) {
        if (value == address) {
            settings.port_address = address;
            return true;
        }
    }
    return false;
}

// A number of 2 to 9 is an IRQ (9 is 2, 6 is refused); any other names a speed by its text.
bool apply_number(const char* text, uint32_t value, RunSettings& settings) {
    if (value >= 2 && value <= 9) {
        if (value == 6) return false;
        settings.port_irq = static_cast<uint16_t>(value == 9 ? 2 : value);
        return true;
    }
    settings.upload_speed = 0;
    for (const SpeedRow& row : SPEED_TABLE) {
        if (keyword_matches(text, row.name)) {
            settings.upload_speed = row.speed;
            return true;
        }
    }
    return false;
}

// DOS names hold no blank and no control character; such a name could not be written into the
// LOG as one word and read back.
bool has_blank_or_control(const char* text) {
    for (; *text != '\0'; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        if (c <= ' ' || c == 0x7F) return true;
    }
    return false;
}

// The path the file rule makes of text: a DOS path with ".S37" as its default extension, in upper
// case. False when text is no such path.
bool firmware_path(const char* text, FilePath& path) {
    if (has_blank_or_control(text) || !normalise_file_path(text, &path)) return false;
    if (!path.has_extension && !append_text(path.full, PATH_FIELD_SIZE, ".S37")) return false;
    to_upper_case(path.full);
    return true;
}

// The firmware file rule: the path of text must name an existing file. Stores it; false when it
// is refused.
bool store_firmware_file(const char* text, RunSettings& settings) {
    FilePath path;
    if (!firmware_path(text, path) || dos_file_exists(path.full) != 1) return false;
    copy_text(settings.firmware_file, PATH_FIELD_SIZE, path.full);
    settings.file_family_known = 1;
    return true;
}

// The family of a stored firmware file from its name; false when the name shows neither.
bool file_family_from_name(RunSettings& settings) {
    if (std::strstr(settings.firmware_file, "DS.S37") != nullptr) {
        settings.file_family = FAMILY_SERIAL;
    } else if (std::strstr(settings.firmware_file, "DP.S37") != nullptr) {
        settings.file_family = FAMILY_PARALLEL;
    } else {
        return false;
    }
    return true;
}

// One argument of the command line; false when it is an illegal parameter.
bool apply_argument(const char* arg, RunSettings& settings) {
    uint32_t value = 0;
    if (apply_setting_keyword(arg, settings)) return true;
    if (keyword_matches(arg, "/")) return false;
    if (keyword_matches(arg, "0x")) return apply_port_address(arg + 2, settings);
    if (parse_decimal_number(arg, &value)) return apply_number(arg, value, settings);
    if (settings.firmware_file[0] != '\0') return false;
    if (!store_firmware_file(arg, settings)) return false;
    copy_text(settings.given_firmware_file, PATH_FIELD_SIZE, settings.firmware_file);
    settings.file_given = 1;
    return file_family_from_name(settings);
}

// One token of a LOG line after the program file. What no rule accepts is passed over.
void apply_log_token(const char* token, RunSettings& settings) {
    uint32_t value = 0;
    if (apply_setting_keyword(token, settings) || keyword_matches(token, "/")) return;
    if (keyword_matches(token, "0x")) {
        apply_port_address(token + 2, settings);
    } else if (parse_decimal_number(token, &value)) {
        apply_number(token, value, settings);
    } else if (settings.firmware_file[0] == '\0' && store_firmware_file(token, settings)) {
        file_family_from_name(settings);
    } else if (FilePath path; settings.firmware_file[0] == '\0' &&
                              settings.missing_firmware_file[0] == '\0' &&
                              firmware_path(token, path)) {
        // A file the LOG names that is gone: the reload says which.
        copy_text(settings.missing_firmware_file, PATH_FIELD_SIZE, path.full);
    }
}

}  // namespace

void run_settings_reset(uint8_t colour_default) {
    run_settings = RunSettings{};
    run_settings.file_family = FAMILY_PARALLEL;
    run_settings.family_wanted = FAMILY_PARALLEL;
    run_settings.prompts = 1;
    run_settings.make_check = 1;
    run_settings.colour = colour_default;
    std::snprintf(batch_file_name, PATH_FIELD_SIZE, "%s.BAT", PROGRAM_NAME);
    std::snprintf(log_file_name, PATH_FIELD_SIZE, "%s.LOG", PROGRAM_NAME);
}

void print_usage() {
    console_write("\n\n\n\n");
    for (const char* line : USAGE_LINES) {
        console_write(line);
        console_write("\n");
    }
}

int replay_reload_log(RunSettings& settings) {
    DosFile* file = dos_fopen(log_file_name, "r");
    if (file == nullptr) return 0;
    char line[LOG_LINE_SIZE];
    char* tokens[LOG_TOKEN_CAPACITY];
    while (dos_fgets(line, LOG_LINE_SIZE, file) != nullptr) {
        int count = tokenise_line(line, tokens, LOG_TOKEN_CAPACITY);
        // The first token is the program file.
        for (int i = 1; i < count; ++i)
            apply_log_token(tokens[i], settings);
    }
    dos_fclose(file);
    return 1;
}

namespace {

ArgumentsAsk argument_asks(const char* arg) {
    if (keyword_matches(arg, "help") || keyword_matches(arg, "?")) return ArgumentsAsk::usage;
    if (keyword_matches(arg, "log")) return ArgumentsAsk::log_replay;
    return ArgumentsAsk::run;
}

}  // namespace

ArgumentsAsk arguments_ask(int count, char** args) {
    for (int i = 1; i < count; ++i) {
        const ArgumentsAsk asks = argument_asks(args[i]);
        if (asks != ArgumentsAsk::run) return asks;
    }
    return ArgumentsAsk::run;
}

void parse_command_line(int count, char** args, RunSettings& settings) {
    for (int i = 1; i < count; ++i) {
        const char* arg = args[i];
        const ArgumentsAsk asks = argument_asks(arg);
        if (asks == ArgumentsAsk::usage) {
            print_usage();
            dos_exit(0);
        }
        if (asks == ArgumentsAsk::log_replay) {
            settings.make_check = 0;
            settings.makers_modem = 1;
            settings.log_replay = 1;
            break;
        }
        if (keyword_matches(arg, "loop")) {
            settings.loop_mode = 1;
            settings.prompts = 0;
        } else if (keyword_matches(arg, "tarvenix")) {
            settings.makers_modem = 1;
            settings.make_check = 0;
        } else if (!apply_argument(arg, settings)) {
            illegal_parameter(arg);
        }
    }

    if (settings.log_replay && replay_reload_log(settings) != 1) {
        char message[PATH_FIELD_SIZE + 32];
        std::snprintf(message, sizeof message, "\nUnable to read file: %s\n", log_file_name);
        console_write(message);
        dos_exit(1);
    }
    if ((settings.port_address == 0) != (settings.port_irq == 0)) {
        console_write("\nPlease Specify Both Address and Irq\n");
        dos_exit(1);
    }
    if (!settings.prompts && settings.port_address == 0) {
        console_write("\nFor 'NOPROMPT' Please Specify Both Address and Irq\n");
        dos_exit(1);
    }
}
