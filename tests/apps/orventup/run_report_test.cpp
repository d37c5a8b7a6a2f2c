// What the host entry makes of a pass for those who watch a run from outside: the firmware file's
// facts as the host finds them, the result line on standard error with the hint to send the
// firmware again, and the one JSON object of the report and the events stream's end.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/orventup/pass_json.h"
#include "apps/orventup/run_report.h"
#include "host/json_lines.h"
#include "pc/machine.h"
#include "support/process_harness.h"

namespace {

using test_support::ScratchDirectory;

PassRecord record_of(PassOutcome outcome, uint16_t address, const char* message = "") {
    PassRecord record{};
    record.pass = 1;
    record.outcome = outcome;
    record.port_address = address;
    record.port_irq = 4;
    std::snprintf(record.message, sizeof record.message, "%s", message);
    return record;
}

// The file the program names is found on the host: its absolute path, its size and its digest.
TEST(RunReport, FirmwareFileFactsAreItsHostPathSizeAndDigest) {
    ScratchDirectory dir;
    dir.enter();
    pc::machine_reset(pc::MachineOptions{});
    dir.write("V34122DS.S37", "abc");
    PassRecord record = record_of(PassOutcome::upgraded, 0x3F8);
    std::snprintf(record.firmware_file, sizeof record.firmware_file, "v34122ds.s37");
    PassHostFacts facts;
    pass_host_facts(record, facts);
    EXPECT_EQ(facts.firmware_path, dir.path() + "/V34122DS.S37");
    EXPECT_EQ(facts.firmware_size, 3);
    EXPECT_EQ(facts.firmware_sha256,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    PassHostFacts none;
    std::snprintf(record.firmware_file, sizeof record.firmware_file, "GONE.S37");
    pass_host_facts(record, none);
    EXPECT_EQ(none.firmware_path, "");
    EXPECT_EQ(none.firmware_size, -1);
}

TEST(RunReport, ResultLineSaysWhatCameOfThePass) {
    struct Case {
        const char* name;
        PassRecord record;
        const char* device;
        bool log_stands;
        bool port_used;  // the pass used a port (given, or where the modem was found)
        std::vector<std::string> lines;
    };
    PassRecord upgraded = record_of(PassOutcome::upgraded, 0x3E8);
    upgraded.port_irq = 5;
    std::snprintf(upgraded.version_before, sizeof upgraded.version_before, "V1.210-V34_DS");
    std::snprintf(upgraded.version_after, sizeof upgraded.version_after, "V1.220-V34_DS");
    std::snprintf(upgraded.elapsed_text, sizeof upgraded.elapsed_text, "00:01:05");
    PassRecord reloaded = record_of(PassOutcome::reloaded, 0x123);
    reloaded.pass = 3;
    std::snprintf(reloaded.version_after, sizeof reloaded.version_after, "V1.220-V34_DP");
    PassRecord failed =
        record_of(PassOutcome::failed, 0x3F8, "**** DO NOT TURN YOUR MODEM OFF! ****");
    failed.records_done = 12;
    PassRecord answered = failed;
    answered.command_mode = 1;
    const std::string hint =
        "orventup: the modem on COM1 (0x3F8, IRQ 4) waits for its firmware: run  orventup "
        "--com1=/dev/ttyUSB0 LOG  in this directory";
    const PassRecord not_found = record_of(PassOutcome::stopped, 0x2E8, "Modem Not Found!");
    const Case cases[] = {
        {"upgraded",
         upgraded,
         "/dev/ttyUSB0",
         false,
         true,
         {"orventup: upgraded the modem on COM3 (0x3E8, IRQ 5) at /dev/ttyUSB0 from "
          "V1.210-V34_DS to V1.220-V34_DS in 00:01:05"}},
        {"reloaded at no COM address, third pass",
         reloaded,
         "",
         false,
         true,
         {"orventup: pass 3: reloaded the modem on the port (0x123, IRQ 4) with V1.220-V34_DP"}},
        {"declined",
         record_of(PassOutcome::declined, 0, "Upload declined at the CAUTION page"),
         "",
         true,
         true,
         {"orventup: nothing sent: Upload declined at the CAUTION page"}},
        {"failed after records, a LOG standing",
         failed,
         "",
         true,
         true,
         {"orventup: failed on COM1 (0x3F8, IRQ 4): **** DO NOT TURN YOUR MODEM OFF! ****", hint}},
        {"failed after records, no LOG",
         failed,
         "/dev/ttyUSB0",
         false,
         true,
         {"orventup: failed on COM1 (0x3F8, IRQ 4) at /dev/ttyUSB0: **** DO NOT TURN YOUR MODEM "
          "OFF! ****"}},
        {"failed, the modem answered as in command mode",
         answered,
         "",
         true,
         true,
         {"orventup: failed on COM1 (0x3F8, IRQ 4): **** DO NOT TURN YOUR MODEM OFF! ****"}},
        {"a search that found nothing: its last candidate is not named",
         not_found,
         "",
         false,
         false,
         {"orventup: stopped: Modem Not Found!"}},
    };
    for (const Case& c : cases) {
        PassHostFacts facts;
        facts.device = c.device;
        EXPECT_EQ(result_lines(c.record, facts, {"--com1=/dev/ttyUSB0"}, c.log_stands, c.port_used),
                  c.lines)
            << c.name;
    }
}

// The port given and the devices behind the COM ports disagree: the line says where the device is
// and what to run; none where they agree or the address is no COM port's.
TEST(RunReport, PortWithoutItsDeviceGetsTheLineThatSaysWhereItIs) {
    const uint8_t standard[4] = {4, 3, 4, 3};
    const uint8_t rewired[4] = {5, 3, 4, 3};
    const std::string only_com2[4] = {"", "/dev/ttyUSB0", "", ""};
    const std::string only_com1[4] = {"/dev/ttyUSB0", "", "", ""};
    EXPECT_EQ(port_mismatch(0x3F8, 4, only_com2, standard),
              "orventup: nothing stands behind COM1 (0x3F8); /dev/ttyUSB0 is behind COM2 (0x2F8, "
              "IRQ 3): run with 0x2F8 3, or put it behind COM1 with --com1=/dev/ttyUSB0");
    EXPECT_EQ(port_mismatch(0x3F8, 3, only_com1, standard),
              "orventup: COM1 (0x3F8) is wired to IRQ 4, not IRQ 3: run with 0x3F8 4, or rewire "
              "the port with --com1=/dev/ttyUSB0,irq=3");
    EXPECT_EQ(port_mismatch(0x3F8, 4, only_com1, rewired),
              "orventup: COM1 (0x3F8) is wired to IRQ 5, not IRQ 4: run with 0x3F8 5, or rewire "
              "the port with --com1=/dev/ttyUSB0")
        << "back to the standard wiring: no irq= of its own";
    EXPECT_EQ(port_mismatch(0x3F8, 4, only_com1, standard), "");
    EXPECT_EQ(port_mismatch(0x123, 4, only_com2, standard), "");
    const std::string none[4] = {"", "", "", ""};
    EXPECT_EQ(port_mismatch(0x3F8, 4, none, standard), "");
}

// The object has every field in its order; what is not known is null, the host's facts fill
// theirs, and bytes that are not UTF-8 never fail the line.
TEST(RunReport, PassObjectHoldsTheRecordAndTheHostsFacts) {
    PassRecord record = record_of(PassOutcome::stopped, 0x2F8, "Modem NOT Responding!");
    record.port_irq = 3;
    std::snprintf(record.firmware_file, sizeof record.firmware_file, "V34122DS.S37");
    std::snprintf(record.make, sizeof record.make, "Tarvenix\xff");
    PassHostFacts facts;
    facts.device = "/dev/serial/by-id/usb-adapter";
    facts.firmware_size = 3;
    const nlohmann::ordered_json object = pass_record_json(record, facts);
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"passes", "start", "end", "outcome", "exit_status",
                                              "message", "port", "speed", "firmware", "family",
                                              "version_before", "version_after", "make",
                                              "records_sent", "log_written", "elapsed_seconds"}));
    EXPECT_TRUE(object["start"].is_null()) << "no clock";
    EXPECT_EQ(object["outcome"], "stopped");
    EXPECT_EQ(
        object["port"].dump(),
        R"({"com":"COM2","address":"0x2F8","irq":3,"device":"/dev/serial/by-id/usb-adapter"})");
    EXPECT_EQ(object["firmware"].dump(),
              R"({"file":"V34122DS.S37","path":null,"size":3,"sha256":null})");
    EXPECT_TRUE(object["speed"].is_null());
    EXPECT_TRUE(object["elapsed_seconds"].is_null());
    const std::string line = host::json_line(object);
    EXPECT_NE(line.find("\"make\":\"Tarvenix\xef\xbf\xbd\""), std::string::npos) << line;
    EXPECT_EQ(line.back(), '\n');
}

}  // namespace
