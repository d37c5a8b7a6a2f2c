// The pass report: gathered from the program's pass record when a pass ends, with the host's
// facts (the clock, the device behind the port, the firmware file's size and digest).
#include "apps/orventup/run_report.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "driver/pass_record.h"
#include "host/host_options.h"
#include "host/utc_time.h"
#include "machine/platform.h"
#include "pc/dos.h"

namespace {

PassReport current;
std::string started;
int report_fd = -1;

// The digest of the firmware file sent, in hex, from a well-kept library (nettle).
std::string sha256_hex(const std::string& data) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    std::string hex;
    char digits[3];
    for (uint8_t byte : digest) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// ---- The pass's facts

std::string outcome_name(PassOutcome outcome) {
    switch (outcome) {
        case PassOutcome::upgraded:
            return "upgraded";
        case PassOutcome::reloaded:
            return "reloaded";
        case PassOutcome::declined:
        case PassOutcome::none:
            return "declined";
        case PassOutcome::stopped:
            return "stopped";
        case PassOutcome::failed:
            return "failed";
    }
    return "declined";
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

void firmware_facts(PassReport& report) {
    const std::string host = pc::dos_host_path(report.file.c_str());
    if (host.empty()) return;
    std::error_code failed;
    report.path = std::filesystem::absolute(host, failed).lexically_normal().string();
    if (failed) report.path = host;
    std::ifstream in(report.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return;
    report.size = static_cast<long long>(bytes.size());
    report.sha256 = sha256_hex(bytes);
}

nlohmann::ordered_json text_or_null(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

void pass_report_reset() {
    current = PassReport{};
    started.clear();
    if (report_fd >= 0) ::close(report_fd);
    report_fd = -1;
}

void pass_report_begun() {
    started = pc::iso_time_now();
}

const PassReport& pass_report_ended() {
    const PassRecord& record = pass_record;
    PassReport report;
    report.pass = record.pass;
    report.start = started.empty() ? pc::iso_time_now() : started;
    report.end = pc::iso_time_now();
    report.outcome = outcome_name(record.outcome);
    report.exit_status = record.exit_status;
    report.message = record.message;
    report.com = com_of_address(record.port_address);
    report.address = record.port_address;
    report.irq = record.port_irq;
    if (report.com != 0) report.device = pc::host_com_device(report.com);
    report.speed = static_cast<long>(record.speed);
    report.file = record.firmware_file;
    firmware_facts(report);
    report.family = lower(record.family_text);
    report.version_before = record.version_before;
    report.version_after = record.version_after;
    report.make = record.make;
    report.records_sent = record.records_sent;
    report.log_written = record.log_written != 0;
    report.elapsed_text = record.elapsed_text;
    if (record.elapsed_text[0] != '\0') report.elapsed_seconds = record.elapsed_ms / 1000.0;
    current = report;
    started.clear();
    return current;
}

const PassReport& pass_report_last() {
    return current;
}

nlohmann::ordered_json pass_report_json(const PassReport& report) {
    nlohmann::ordered_json port = nullptr;
    if (report.address != 0) {
        char address[16];
        std::snprintf(address, sizeof address, "0x%03X", static_cast<unsigned>(report.address));
        port = {{"com", report.com != 0 ? nlohmann::ordered_json("COM" + std::to_string(report.com))
                                        : nlohmann::ordered_json(nullptr)},
                {"address", address},
                {"irq", report.irq},
                {"device", text_or_null(report.device)}};
    }
    nlohmann::ordered_json firmware = nullptr;
    if (!report.file.empty()) {
        firmware = {{"file", report.file},
                    {"path", text_or_null(report.path)},
                    {"size", report.size >= 0 ? nlohmann::ordered_json(report.size)
                                              : nlohmann::ordered_json()},
                    {"sha256", text_or_null(report.sha256)}};
    }
    return {
        {"passes", report.pass},
        {"start", report.start},
        {"end", report.end},
        {"outcome", report.outcome},
        {"exit_status", report.exit_status},
        {"message", report.message},
        {"port", port},
        {"speed",
         report.speed > 0 ? nlohmann::ordered_json(report.speed) : nlohmann::ordered_json()},
        {"firmware", firmware},
        {"family", text_or_null(report.family)},
        {"version_before", text_or_null(report.version_before)},
        {"version_after", text_or_null(report.version_after)},
        {"make", text_or_null(report.make)},
        {"records_sent", report.records_sent},
        {"log_written", report.log_written},
        {"elapsed_seconds", report.elapsed_seconds >= 0
                                ? nlohmann::ordered_json(report.elapsed_seconds)
                                : nlohmann::ordered_json()},
    };
}

std::vector<std::string> result_lines(const PassReport& report,
                                      const std::vector<std::string>& host_options) {
    std::string port;
    if (report.com != 0) {
        port = " on COM" + std::to_string(report.com);
        if (!report.device.empty()) port += " (" + report.device + ")";
    }
    const std::string pass = report.pass > 1 ? "pass " + std::to_string(report.pass) + ": " : "";
    const std::string in = report.elapsed_text.empty() ? "" : " in " + report.elapsed_text;
    std::string line = "orventup: " + pass;
    if (report.outcome == "upgraded") {
        line += "upgraded the modem" + port;
        if (!report.version_before.empty()) line += " from " + report.version_before;
        if (!report.version_after.empty()) line += " to " + report.version_after;
        line += in;
    } else if (report.outcome == "reloaded") {
        line += "reloaded the modem" + port;
        if (!report.version_after.empty()) line += " with " + report.version_after;
        line += in;
    } else if (report.outcome == "declined") {
        line += "nothing sent";
        if (!report.message.empty()) line += ": " + report.message;
    } else {
        line += report.outcome + ": " + report.message;
    }
    std::vector<std::string> lines{line};
    if (report.log_written && (report.outcome == "stopped" || report.outcome == "failed")) {
        std::string command = "orventup";
        for (const std::string& option : host_options)
            command += " " + option;
        lines.push_back("orventup: the modem waits for its firmware: run  " + command +
                        " LOG  in this directory");
    }
    return lines;
}

bool report_file_open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    if (report_fd >= 0) ::close(report_fd);
    report_fd = fd;
    return true;
}

bool report_file_append(const PassReport& report) {
    if (report_fd < 0) return true;  // no --report: nothing to store, nothing lost
    const std::string line = pass_report_json(report).dump() + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(report_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ::fsync(report_fd) == 0;
}
