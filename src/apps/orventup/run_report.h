// What the host makes of the program's pass record (driver/pass_record.h) for those who watch a
// run from outside: the host's facts of the pass, the lines on standard error at the end of the
// run, and the report file of --report=FILE (JSON Lines, one object per pass, the record's
// object with the host's facts: the same as the events stream's end; pass_json.h).
//
// Index:
//   pass_host_facts           the firmware file's host path, size and digest
//   result_lines              what standard error says at the end of the run
//   reload_hint               the line that says how to send the firmware again
//   port_mismatch             the line for a port whose address or IRQ has no device behind it
//   ReportFile                the --report file
#pragma once

#include <string>
#include <vector>

#include "apps/orventup/pass_json.h"
#include "driver/pass_record.h"

// Fills the facts of the record's firmware file: its host path, size and SHA-256.
void pass_host_facts(const PassRecord& record, PassHostFacts& facts);

// The port as the result line names it: "COM3 (0x3E8, IRQ 5) at /dev/ttyUSB0" (device: what
// stands behind it, "" for nothing said); empty when no port was reached.
std::string port_text(const PassRecord& record, const std::string& device);
// The same of a port at address and irq.
std::string port_text(uint16_t address, uint16_t irq, const std::string& device);

// The line that tells how to send the firmware again (host_options: the host options in force,
// as they were typed), naming the modem's port (port_text) unless port is empty.
std::string reload_hint(const std::vector<std::string>& host_options, const std::string& port);

// The lines for standard error at the end of a run whose screen was up: what happened, and when
// the modem may be left waiting in its loader with a LOG to send it its firmware again (written by
// this pass, or standing in the directory: log_stands), the reload hint.
// A stop or failure names the port when port_used: the pass used a port given to it, or found
// the modem at one (not the last candidate of a search that found nothing).
std::vector<std::string> result_lines(const PassRecord& record, const PassHostFacts& facts,
                                      const std::vector<std::string>& host_options, bool log_stands,
                                      bool port_used);

// When the port a run used at address and irq disagrees with the devices behind the COM ports
// (devices[0] behind COM1 ...; "" for none) and the IRQs they are wired to: the line that says
// where the device is and what to run ("orventup: nothing stands behind COM1 (0x3F8); ..."),
// else "".
std::string port_mismatch(uint16_t address, uint16_t irq, const std::string (&devices)[4],
                          const uint8_t (&wired_irq)[4]);

// The --report file of a run, closed with it.
class ReportFile {
  public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Opens the file prepared before the screen (host/user_file.h); false with errno when it
    // cannot be opened.
    bool open(const std::string& path);
    // Appends the record with its facts as one line, synced; false (told once on standard error)
    // when it could not be stored; true when no report file was opened.
    bool append(const PassRecord& record, const PassHostFacts& facts);

  private:
    int fd_ = -1;
    std::string path_;
};
