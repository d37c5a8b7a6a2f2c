// Memory bounded by design, through the real binary under an address-space limit of 256 MB: a
// firmware file of a gigabyte (sparse, or of valid records) is refused at once without being
// read, and a modem's line that floods the program without end is taken at the line's pace. No
// run aborts, each ends with its message and its report, and none grows past 64 MB.
#include <gtest/gtest.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/host_harness.h"
#include "support/process_harness.h"
#include "support/unattended_harness.h"

namespace {

using nlohmann::json;
using test_support::ModemProcess;
using test_support::OrventupProcess;
using test_support::ScratchDirectory;

constexpr int RUN_SECONDS = 90;
constexpr long LIMIT_BYTES = 256L * 1024 * 1024;
constexpr long GROWTH_LIMIT_KIB = 64L * 1024;
constexpr long GIGABYTE = 1024L * 1024 * 1024;
const char BIG_FILE[] = "V34199DS.S37";

// AddressSanitizer reserves terabytes of address space for its shadow memory: a limit of the
// address space says nothing of such a build.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_WHEN_SANITIZED() \
    GTEST_SKIP() << "the address-space limit does not apply to a sanitized build"
#else
#define SKIP_WHEN_SANITIZED()
#endif

// The run under the limit; its end, with the most memory it held while it ran.
int run_limited(const ScratchDirectory& dir, const std::vector<std::string>& args, long& most_kib) {
    std::vector<std::string> command = {"--as=" + std::to_string(LIMIT_BYTES), "--",
                                        ORVENTUP_BINARY};
    command.insert(command.end(), args.begin(), args.end());
    OrventupProcess run(dir.path(), command, false, true, "/usr/bin/prlimit");
    most_kib = 0;
    for (int i = 0; i < RUN_SECONDS * 20 && run.running(); ++i) {
        most_kib = std::max(most_kib, run.resident_kib());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return run.wait(1);
}

void expect_one_report(const ScratchDirectory& dir, const std::string& outcome,
                       const std::string& message) {
    const std::vector<json> report = test_support::report_of(dir);
    ASSERT_EQ(report.size(), 1u) << dir.read("orventup.err");
    EXPECT_EQ(report[0].at("outcome"), outcome);
    EXPECT_NE(report[0].at("message").get<std::string>().find(message), std::string::npos)
        << report[0].dump();
}

TEST(MemoryBound, GigabyteFirmwareFileIsRefusedUnread) {
    SKIP_WHEN_SANITIZED();
    for (const bool sparse : {true, false}) {
        ScratchDirectory dir;
        test_support::write_unattended_samples(dir);
        const std::string path = dir.path() + "/" + BIG_FILE;
        if (sparse) {
            ASSERT_EQ(::truncate((std::ofstream(path), path.c_str()), GIGABYTE), 0);
        } else {
            const std::string record = "S3090000000001020304EC\r\n";
            std::string block;
            while (block.size() < 1024 * 1024)
                block += record;
            std::ofstream out(path, std::ios::binary);
            for (long written = 0; written < GIGABYTE; written += static_cast<long>(block.size()))
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            out << "S70500000000FA\r\n";
        }
        long most_kib = 0;
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(run_limited(dir,
                              {"--com1=virtual", "--report=report.jsonl", "noprompt", "0x3F8", "4",
                               BIG_FILE},
                              most_kib),
                  1)
            << dir.read("orventup.err");
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - begun)
                                 .count();
        const std::vector<std::string> err = test_support::lines_of(dir.read("orventup.err"));
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back().rfind("orventup: stopped", 0), 0u) << err.back();
        EXPECT_TRUE(err.back().ends_with(std::string(": ERROR in Firmware File: ") + BIG_FILE))
            << err.back();
        expect_one_report(dir, "stopped", "ERROR in Firmware File");
        const json firmware = test_support::report_of(dir).at(0).at("firmware");
        EXPECT_GE(firmware.at("size").get<long>(), GIGABYTE);
        EXPECT_EQ(firmware.at("sha256"), nullptr) << "never read";
        EXPECT_LT(most_kib, GROWTH_LIMIT_KIB);
        // The run's own waits (the search, the checking notes) and no reading of the file.
        EXPECT_LT(seconds, 30) << (sparse ? "sparse" : "records");
    }
}

TEST(MemoryBound, FloodingLineIsTakenAtTheLinesPace) {
    SKIP_WHEN_SANITIZED();
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), {"--flood", "--write-samples=."});
    ASSERT_NE(modem.path(), "");
    long most_kib = 0;
    EXPECT_EQ(
        run_limited(dir,
                    {"--com1=" + modem.path(), "--report=report.jsonl", "noprompt", "0x3F8", "4"},
                    most_kib),
        1)
        << dir.read("orventup.err");
    const std::vector<json> report = test_support::report_of(dir);
    ASSERT_EQ(report.size(), 1u) << dir.read("orventup.err");
    EXPECT_NE(report[0].at("outcome"), "upgraded");
    EXPECT_NE(dir.read("orventup.err").find("orventup: "), std::string::npos);
    EXPECT_LT(most_kib, GROWTH_LIMIT_KIB);
}

// The report's size and digest are those of the file as the check read it and the upload sent it,
// not of the file the pass's end finds: lines appended in the middle of the upload are not in
// them.
TEST(MemoryBound, FileGrownDuringTheUploadIsReportedAsSent) {
    ScratchDirectory dir;
    ModemProcess modem(dir.path(), {"--erase=100", "--fwversion=V1.210-V34_DS", "--write-samples=.",
                                    "--sample-version=V1.220-V34_DS", "--sample-records=30"});
    ASSERT_NE(modem.path(), "");
    const std::string firmware = dir.read("V34122DS.S37");
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, firmware.size(), reinterpret_cast<const uint8_t*>(firmware.data()));
    sha256_digest(&context, sizeof digest, digest);
    std::string sha256;
    for (uint8_t byte : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        sha256 += hex;
    }
    OrventupProcess run(
        dir.path(), {"--com1=" + modem.path(), "--report=report.jsonl", "noprompt", "0x3F8", "4"},
        false, true);
    ASSERT_EQ(modem
                  .report_until([](const test_support::ModemReport& r) { return r.records >= 10; },
                                RUN_SECONDS)
                  .mode,
              "bootstrap");
    {
        std::ofstream out(dir.path() + "/V34122DS.S37", std::ios::binary | std::ios::app);
        out << std::string(100000, '\n');
    }
    EXPECT_EQ(run.wait(RUN_SECONDS), 0) << dir.read("orventup.err");
    const std::vector<json> report = test_support::report_of(dir);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].at("outcome"), "upgraded");
    EXPECT_EQ(report[0].at("firmware").at("size"), firmware.size());
    EXPECT_EQ(report[0].at("firmware").at("sha256"), sha256);
}

}  // namespace
