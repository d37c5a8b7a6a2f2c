#include "virtual_modem/report.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

#include "host/shown_text.h"
#include "virtual_modem/record.h"

namespace vmodem {
namespace {

constexpr uint64_t FNV_OFFSET = 0xCBF29CE484222325ull;
constexpr uint64_t FNV_PRIME = 0x100000001B3ull;

void hash_byte(uint64_t& hash, uint8_t byte) {
    // FNV-1a: the exclusive-or comes before the multiplication, which wraps at 64 bits. Swapping
    // the two gives other hashes.
    hash = (hash ^ byte) * FNV_PRIME;
}

const char* mode_name(const VirtualModem& modem) {
    // Tested first, so a dead modem is reported as dead whatever its mode.
    if (modem.dead()) return "dead";
    switch (modem.mode()) {
        case Mode::command:
            return "command";
        case Mode::download:
            return "download";
        case Mode::bootstrap:
            return "bootstrap";
        case Mode::resident:
            return "resident";
        case Mode::restarting:
            return "restarting";
    }
    return "?";
}

}  // namespace

uint64_t flash_hash(const Flash& flash) {
    uint64_t hash = FNV_OFFSET;
    // A 64-bit offset can pass the end of a flash that reaches the top of the 32-bit addresses,
    // where an address counter would wrap to 0.
    for (uint64_t offset = 0; offset < flash.size(); ++offset) {
        uint32_t address = static_cast<uint32_t>(flash.base() + offset);
        // Skipped bytes leave no mark, so an empty flash hashes to FNV_OFFSET.
        if (!flash.programmed(address)) continue;
        // Hashing the address with each byte makes moved data differ; shifting it out high byte
        // first keeps the result the same on any host.
        for (int shift = 24; shift >= 0; shift -= 8)
            hash_byte(hash, static_cast<uint8_t>(address >> shift));
        hash_byte(hash, flash.read(address));
    }
    return hash;
}

bool file_flash_hash(const std::string& path, uint32_t base, uint32_t size, uint64_t& hash,
                     std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    Flash flash(base, size);
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // getline leaves the '\r' of a CRLF file in place; without this a blank line would not
        // count as empty.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty()) continue;
        auto record = parse_record(line);
        if (!record) {
            error = path + ": line " + std::to_string(number) + " is no record";
            return false;
        }
        // End records must be well formed too, but put nothing into the flash.
        if (record->type == 3 &&
            flash.program(record->address, record->data) == Flash::Write::outside) {
            error = path + ": line " + std::to_string(number) + " is outside the flash";
            return false;
        }
    }
    hash = flash_hash(flash);
    return true;
}

std::string modem_report(const VirtualModem& modem) {
    const Flash& flash = modem.flash();
    char text[256];
    char range[96] = "empty";
    if (flash.programmed_count() > 0) {
        uint32_t low = 0, high = 0;
        bool first = true;
        for (uint64_t offset = 0; offset < flash.size(); ++offset) {
            uint32_t address = static_cast<uint32_t>(flash.base() + offset);
            if (!flash.programmed(address)) continue;
            if (first) low = address;
            first = false;
            high = address;
        }
        std::snprintf(range, sizeof range, "%zu bytes 0x%08" PRIX32 "-0x%08" PRIX32 " %s",
                      flash.programmed_count(), low, high, flash.whole() ? "whole" : "holes");
    }
    std::snprintf(text, sizeof text, "records: %d\nerases: %d\nflash: %s\nhash: %016" PRIx64 "\n",
                  modem.records_programmed(), flash.erase_count(), range, flash_hash(flash));
    const std::string bootstrap = !modem.bootstrap_refusal().empty() ? modem.bootstrap_refusal()
                                  : modem.bootstrap_started()        ? "started"
                                                                     : "none";
    // The version comes from the image the program sent: outside text, shown safely.
    return "version: " + host::shown_text(modem.version()) + "\nmode: " + mode_name(modem) + "\n" +
           text + "bootstrap: " + host::shown_text(bootstrap) + "\n";
}

}  // namespace vmodem
