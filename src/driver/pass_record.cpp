#include "driver/pass_record.h"

#include <cstdio>
#include <cstring>

#include "driver/exit_status.h"
#include "driver/text_rules.h"
#include "firmware/srecord.h"
#include "line/serial_line.h"

PassRecord pass_record;

namespace {

PassObserver* observer = nullptr;

void notify(PassEvent event) {
    if (observer != nullptr) observer->pass_event(event, pass_record);
}

// Appends text without its leading and trailing blanks, after one blank when field holds some.
void trimmed_append(char* field, int size, const char* text) {
    if (text == nullptr) return;
    while (*text == ' ')
        ++text;
    int length = static_cast<int>(std::strlen(text));
    while (length > 0 && text[length - 1] == ' ')
        --length;
    // A text of blanks alone adds nothing, not even the joining blank.
    if (length == 0) return;
    const int used = static_cast<int>(std::strlen(field));
    std::snprintf(field + used, static_cast<size_t>(size - used), "%s%.*s", used > 0 ? " " : "",
                  length, text);
}

void text_copy(char* field, int size, const char* text) {
    std::snprintf(field, static_cast<size_t>(size), "%s", text != nullptr ? text : "");
}

}  // namespace

void pass_record_observer_set(PassObserver* watcher) {
    observer = watcher;
}

void pass_record_begin() {
    pass_record_end();
    pass_record = PassRecord{};
    // Loop mode raises loop_count before the next pass begins, so a count of 1 gives pass 2.
    pass_record.pass = static_cast<uint16_t>(run_settings.loop_count + 1);
    pass_record.open = 1;
    notify(PassEvent::begun);
}

void pass_record_outcome(PassOutcome outcome, const char* line1, const char* line2) {
    // The failure still becomes the outcome; only the text of the stop is kept. A stop that left
    // no text lets the failure's lines in.
    const bool keep = outcome == PassOutcome::failed &&
                      pass_record.outcome == PassOutcome::stopped && pass_record.message[0] != '\0';
    pass_record.outcome = outcome;
    if (keep) return;
    pass_record.message[0] = '\0';
    trimmed_append(pass_record.message, PASS_MESSAGE_SIZE, line1);
    trimmed_append(pass_record.message, PASS_MESSAGE_SIZE, line2);
}

void pass_record_identified(ModemFamily family, const char* version) {
    text_copy(pass_record.family, SHORT_TEXT_SIZE, pass_family_name(family));
    pass_record.version_before[0] = '\0';
    trimmed_append(pass_record.version_before, PASS_VERSION_SIZE, version);
}

void pass_record_make(const char* answer) {
    text_copy(pass_record.make, PASS_VERSION_SIZE, answer);
}

void pass_record_result(const char* version, const char* elapsed_text, uint32_t elapsed_ms) {
    pass_record.version_after[0] = '\0';
    trimmed_append(pass_record.version_after, PASS_VERSION_SIZE, version);
    text_copy(pass_record.elapsed_text, sizeof pass_record.elapsed_text, elapsed_text);
    pass_record.elapsed_ms = elapsed_ms;
}

void pass_record_counter(int16_t counter) {
    if (counter < pass_record.counter) pass_record.records_done += pass_record.counter;
    pass_record.counter = counter;
}

void pass_record_command_mode() {
    pass_record.command_mode = 1;
}

void pass_record_upload_begin(int log_written) {
    if (log_written != 0) pass_record.log_written = 1;
    if (pass_record.uploading) return;
    pass_record.uploading = 1;
    notify(PassEvent::upload_begun);
}

void pass_record_upload_end() {
    if (!pass_record.uploading) return;
    pass_record.uploading = 0;
    notify(PassEvent::upload_ended);
}

void pass_record_end() {
    if (!pass_record.open) return;
    pass_record_upload_end();
    pass_record.open = 0;
    if (pass_record.outcome == PassOutcome::none) {
        pass_record.outcome =
            program_exit_code == EXIT_AS_CHOSEN ? PassOutcome::declined : PassOutcome::stopped;
    }
    pass_record.port_address = line_address;
    pass_record.port_irq = line_irq;
    pass_record.speed = pass_record.log_written ? line_speed : run_settings.upload_speed;
    text_copy(pass_record.firmware_file, PATH_FIELD_SIZE, run_settings.firmware_file);
    // A reload knows its family from the LOG, not from the modem.
    if (pass_record.family[0] == '\0' && run_settings.family_text[0] != '\0') {
        text_copy(pass_record.family, SHORT_TEXT_SIZE,
                  pass_family_name(keyword_matches(run_settings.family_text, "serial")
                                       ? FAMILY_SERIAL
                                       : FAMILY_PARALLEL));
    }
    pass_record.records_sent = pass_record.records_done + pass_record.counter;
    pass_record.exit_status = program_exit_code;
    notify(PassEvent::ended);
}

bool pass_record_loader_may_wait(const PassRecord& record) {
    const bool unsuccessful =
        record.outcome == PassOutcome::stopped || record.outcome == PassOutcome::failed;
    return unsuccessful && record.records_done + record.counter > 0 && !record.command_mode;
}

const char* pass_outcome_name(PassOutcome outcome) {
    switch (outcome) {
        case PassOutcome::upgraded:
            return "upgraded";
        case PassOutcome::reloaded:
            return "reloaded";
        case PassOutcome::stopped:
            return "stopped";
        case PassOutcome::failed:
            return "failed";
        case PassOutcome::declined:
        case PassOutcome::none:
            break;
    }
    return "declined";
}

const char* pass_family_name(ModemFamily family) {
    return family == FAMILY_SERIAL ? "serial" : "parallel";
}

void pass_record_reset() {
    pass_record = PassRecord{};
    observer = nullptr;
}
