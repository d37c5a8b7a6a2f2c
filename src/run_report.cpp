// The pass report: gathered from the program's pass record when a pass ends, with the host's
// facts (the clock, the device behind the port, the firmware file's size and digest).
#include "run_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "driver/pass_record.h"
#include "pc/dos.h"
#include "pc/host_options.h"
#include "pc/screen_log.h"

namespace {

// Turns the program's pass record into a PassReport, then into a JSON line for the report file and
// into plain lines for standard error. pass_report_begun stores the start time; pass_report_ended
// joins it with the record and the host's facts, and keeps the result in current, which
// pass_report_last hands out again. Both return references to this one object, so the next ended
// pass overwrites what a caller still holds.
PassReport current;
// Empty means that no pass has begun since the last one ended.
std::string started;
// The open report file, or -1 while there is none; report_file_append then has nothing to do and
// succeeds.
int report_fd = -1;

// ---- SHA-256 (FIPS 180-4), for the digest of the firmware file sent

constexpr std::array<uint32_t, 64> SHA256_K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t rotate_right(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

void sha256_block(std::array<uint32_t, 8>& h, const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = static_cast<uint32_t>(block[i * 4]) << 24 | block[i * 4 + 1] << 16 |
               block[i * 4 + 2] << 8 | block[i * 4 + 3];
    }
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 =
            rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 =
            rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
        const uint32_t choose = (e & f) ^ (~e & g);
        const uint32_t t1 = k + s1 + choose + SHA256_K[i] + w[i];
        const uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + majority;
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

std::string sha256_hex(const std::string& data) {
    std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string message = data;
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    message += static_cast<char>(0x80);
    while (message.size() % 64 != 56)
        message += '\0';
    for (int i = 7; i >= 0; --i)
        message += static_cast<char>(bits >> (i * 8));
    for (size_t at = 0; at < message.size(); at += 64)
        sha256_block(h, reinterpret_cast<const uint8_t*>(message.data() + at));
    std::string hex;
    char digits[9];
    for (uint32_t word : h) {
        std::snprintf(digits, sizeof digits, "%08x", word);
        hex += digits;
    }
    return hex;
}

// ---- The pass's facts

// The COM port a standard address belongs to; 0 for none.
int com_of_address(int address) {
    // The order carries the number, not the size of the address: 0x2F8 stands at index 1 and so
    // gives COM2.
    constexpr int ADDRESSES[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    for (int i = 0; i < 4; ++i) {
        if (ADDRESSES[i] == address) return i + 1;
    }
    return 0;
}

// These exact words are also what result_lines compares against, so a changed word must change
// there too. A pass that ended without an outcome counts as declined.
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

// Reads report.file and fills path, size and sha256. A fact that cannot be had keeps its default
// (empty text, size -1), which pass_report_json turns into null.
void firmware_facts(PassReport& report) {
    const std::string host = pc::dos_host_path(report.file.c_str());
    if (host.empty()) return;
    std::error_code failed;
    report.path = std::filesystem::absolute(host, failed).lexically_normal().string();
    // On an error absolute returns an empty path, so the host path is put back as it was found.
    if (failed) report.path = host;
    std::ifstream in(report.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open leaves the stream failed: the path stays in the report, size and
    // digest stay unknown. An empty file passes this test and reports size 0.
    if (!in.good() && !in.eof()) return;
    report.size = static_cast<long long>(bytes.size());
    report.sha256 = sha256_hex(bytes);
}

nlohmann::ordered_json text_or_null(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

void pass_report_begun() {
    started = pc::iso_time_now();
}

const PassReport& pass_report_ended() {
    const PassRecord& record = pass_record;
    PassReport report;
    report.pass = record.pass;
    // Without a pass_report_begun before it, the pass gets its end as its start, give or take the
    // moment between the two clock readings.
    report.start = started.empty() ? pc::iso_time_now() : started;
    report.end = pc::iso_time_now();
    report.outcome = outcome_name(record.outcome);
    report.exit_status = record.exit_status;
    report.message = record.message;
    report.com = com_of_address(record.port_address);
    report.address = record.port_address;
    report.irq = record.port_irq;
    // An address outside the four standard ones leaves com at 0 and the device empty, while the
    // address itself is still reported.
    if (report.com != 0) report.device = pc::host_com_device(report.com);
    report.speed = static_cast<long>(record.speed);
    report.file = record.firmware_file;
    // Must come after report.file is set, since the path, size and digest all derive from it.
    firmware_facts(report);
    report.family = lower(record.family_text);
    report.version_before = record.version_before;
    report.version_after = record.version_after;
    report.records_sent = record.records_sent;
    report.log_written = record.log_written != 0;
    report.elapsed_text = record.elapsed_text;
    // The text decides whether a time exists, so 0 ms with a text is a real 0 seconds and no text
    // leaves -1. Dividing by 1000.0 keeps the fraction: 2500 ms gives 2.5.
    if (record.elapsed_text[0] != '\0') report.elapsed_seconds = record.elapsed_ms / 1000.0;
    current = report;
    // Cleared so that a later pass cannot inherit this pass's start time.
    started.clear();
    return current;
}

const PassReport& pass_report_last() {
    return current;
}

nlohmann::ordered_json pass_report_json(const PassReport& report) {
    nlohmann::ordered_json port = nullptr;
    // Address 0 means no port was reached, and the whole port object stays null instead of holding
    // empty fields.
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
    // The ordered JSON type keeps the fields in the order written here. A default-constructed
    // value is null, which is how unknown numbers are shown.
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
    // The pass number appears only from the second pass on, so a run with a single pass reads
    // "orventup: upgraded the modem on COM1".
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
    // Only a stopped or failed upload with a written LOG gets the second line. With the option
    // --com1=/dev/ttyUSB0 the command reads "orventup --com1=/dev/ttyUSB0 LOG".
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
    // O_APPEND keeps the reports already in the file and puts each write at its end; O_CLOEXEC
    // keeps the descriptor from programs started by exec.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The earlier file is closed only once the new one is open, so a failed call leaves reporting
    // as it was.
    if (report_fd >= 0) ::close(report_fd);
    report_fd = fd;
    return true;
}

bool report_file_append(const PassReport& report) {
    if (report_fd < 0) return false;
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
