// The pass report: the program's pass record with the host's facts (the firmware file's size and
// digest), the result line made of it, and the report file.
#include "apps/orventup/run_report.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "apps/orventup/file_digest.h"
#include "driver/run_settings.h"
#include "host/json_lines.h"
#include "host/user_file.h"
#include "machine/platform.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

// The version that the firmware file's name holds, as three digits: 122 for V34122DS.S37 (the
// digits after "V34", by which the program also picks the newest file); -1 for a name without.
int file_version_digits(const std::string& file) {
    const size_t start =
        file.find_last_of("\\/:") == std::string::npos ? 0 : file.find_last_of("\\/:") + 1;
    const std::string name = file.substr(start);
    if (name.size() < 6 || (name[0] != 'V' && name[0] != 'v') || name.compare(1, 2, "34") != 0)
        return -1;
    int value = 0;
    for (size_t i = 3; i < 6; ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        value = value * 10 + (name[i] - '0');
    }
    return value;
}

// The same of a version the modem tells: 122 for V1.220-V34_DS (its digits before the "-", the
// fourth a 0); -1 for a version of any other form, which no file name can match.
int told_version_digits(const std::string& version) {
    std::string digits;
    for (size_t i = 0; i < version.size() && version[i] != '-'; ++i) {
        if (version[i] >= '0' && version[i] <= '9') digits += version[i];
    }
    if (digits.size() < 3 || digits.find_first_not_of('0', 3) != std::string::npos) return -1;
    return std::stoi(digits.substr(0, 3));
}

// The result line of a dry run that found the modem and passed the files: the version it told,
// and whether the firmware file holds that version already.
std::string dry_run_line(const PassRecord& record, const std::string& port) {
    const std::string version = record.version_before;
    std::string line = "dry run: the modem" + port + " answers " + version;
    const int told = told_version_digits(version);
    if (told >= 0 && told == file_version_digits(record.firmware_file))
        line += std::string(", already the version of ") + record.firmware_file;
    return line + "; the files passed their check; nothing sent";
}

}  // namespace

void pass_host_facts(const PassRecord& record, PassHostFacts& facts) {
    if (record.firmware_file[0] == '\0') return;
    const FileFacts file = file_facts_of_pass(record.firmware_file);
    if (file.path.empty()) return;
    facts.firmware_path = file.path;
    facts.firmware_size = file.size;
    facts.firmware_sha256 = file.sha256;
}

std::string port_text(uint16_t address, uint16_t irq, const std::string& device) {
    if (address == 0) return "";
    const int com = com_of_address(address);
    char text[64];
    std::snprintf(text, sizeof text, "(0x%03X, IRQ %u)", static_cast<unsigned>(address),
                  static_cast<unsigned>(irq));
    std::string named =
        com != 0 ? "COM" + std::to_string(com) + " " + text : std::string("the port ") + text;
    if (!device.empty()) named += " at " + device;
    return named;
}

std::string port_text(const PassRecord& record, const std::string& device) {
    return port_text(record.port_address, record.port_irq, device);
}

std::string reload_hint(const std::vector<std::string>& host_options, const std::string& port) {
    std::string command = "orventup";
    for (const std::string& option : host_options)
        command += " " + option;
    const std::string modem = port.empty() ? "the modem" : "the modem on " + port;
    return "orventup: " + modem + " waits for its firmware: run  " + command +
           " LOG  in this directory";
}

std::vector<std::string> result_lines(const PassRecord& record, const PassHostFacts& facts,
                                      const std::vector<std::string>& host_options, bool log_stands,
                                      bool port_used) {
    const std::string port =
        record.port_address != 0 ? " on " + port_text(record, facts.device) : "";
    // A stop or failure names the port it came at, when the pass used one (not after a search
    // that found nothing, whose last candidate is no port of the user's).
    const std::string stopped_at = port_used ? port : "";
    const std::string pass =
        record.pass > 1 ? "pass " + std::to_string(record.pass) + ": " : std::string();
    const std::string in =
        record.elapsed_text[0] == '\0' ? "" : std::string(" in ") + record.elapsed_text;
    const std::string version_before = record.version_before;
    const std::string version_after = record.version_after;
    const std::string message = record.message;
    std::string line = "orventup: " + pass;
    switch (record.outcome) {
        case PassOutcome::upgraded:
            line += "upgraded the modem" + port;
            if (!version_before.empty()) line += " from " + version_before;
            if (!version_after.empty()) line += " to " + version_after;
            line += in;
            break;
        case PassOutcome::reloaded:
            line += "reloaded the modem" + port;
            if (!version_after.empty()) line += " with " + version_after;
            line += in;
            break;
        case PassOutcome::declined:
            if (dry_run != 0) {
                line += dry_run_line(record, port);
                break;
            }
            [[fallthrough]];
        case PassOutcome::none:
            line += "nothing sent";
            if (!message.empty()) line += ": " + message;
            break;
        case PassOutcome::stopped:
        case PassOutcome::failed:
            line += std::string(pass_outcome_name(record.outcome)) + stopped_at + ": " + message;
            break;
    }
    std::vector<std::string> lines{line};
    if (pass_record_loader_may_wait(record) && (record.log_written || log_stands))
        lines.push_back(
            reload_hint(host_options, port_used ? port_text(record, facts.device) : ""));
    return lines;
}

std::string port_mismatch(uint16_t address, uint16_t irq, const std::string (&devices)[4],
                          const uint8_t (&wired_irq)[4]) {
    const int com = com_of_address(address);
    if (com == 0) return "";
    auto numbers = [&](int port) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%03X %u",
                      static_cast<unsigned>(COM_ADDRESSES[port - 1]),
                      static_cast<unsigned>(wired_irq[port - 1]));
        return std::string(text);
    };
    auto option = [&](const std::string& device) {
        return "--com" + std::to_string(com) + "=" + device;
    };
    const std::string name = "COM" + std::to_string(com);
    const std::string given = numbers(com).substr(0, 5);
    const std::string& device = devices[com - 1];
    if (!device.empty()) {
        if (wired_irq[com - 1] == irq) return "";
        // Back to the standard wiring, the option needs no IRQ of its own.
        const bool standard = pc::MachineOptions{}.com_irq[com - 1] == irq;
        return "orventup: " + name + " (" + given + ") is wired to IRQ " +
               std::to_string(wired_irq[com - 1]) + ", not IRQ " + std::to_string(irq) +
               ": run with " + numbers(com) + ", or rewire the port with " + option(device) +
               (standard ? "" : ",irq=" + std::to_string(irq));
    }
    for (int other = 1; other <= COM_PORTS; ++other) {
        if (devices[other - 1].empty()) continue;
        const std::string numbered = numbers(other);
        return "orventup: nothing stands behind " + name + " (" + given + "); " +
               devices[other - 1] + " is behind COM" + std::to_string(other) + " (" +
               numbered.substr(0, 5) + ", IRQ " + numbered.substr(6) + "): run with " + numbered +
               ", or put it behind " + name + " with " + option(devices[other - 1]);
    }
    return "";
}

ReportFile::~ReportFile() {
    if (fd_ < 0) return;
    host::user_file_done(fd_);
    ::close(fd_);
}

bool ReportFile::open(const std::string& path) {
    const int fd = host::user_file_open(path);
    if (fd < 0) return false;
    fd_ = fd;
    path_ = path;
    return true;
}

bool ReportFile::append(const PassRecord& record, const PassHostFacts& facts) {
    if (fd_ < 0) return true;  // no --report: nothing to store, nothing lost
    return host::user_file_write(fd_, path_, "the report",
                                 host::json_line(pass_record_json(record, facts)), true);
}
