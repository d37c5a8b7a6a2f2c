// Finding the modem's UART, identifying the modem on it and choosing the line speed for the upload.
//
// The search tries sixteen address and IRQ pairs; the port check tries the one pair the user gave.
// At each pair the line is opened, "AT&FQ0E1\r" must get a final result code and "ATI3\r" must give
// a version text with "_DS" (serial) or "_DP" (parallel) in it. Both leave the line open at the
// modem they found. The identification results below stay until the next identification.
#pragma once

#include <cstdint>

#include "modem/modem_family.h"

// ---- Identification results

// Family of the identified modem; parallel until an identification finds "_DS".
extern ModemFamily modem_family;
// The first word of the modem's answer to "ATI3\r", zero-terminated.
extern char firmware_version[512];
// The modem's answer to "ATI4\r" as the last query_modem_make heard it: its lines without the
// echo and the result code, joined by one blank, cut to the field; empty when none came.
inline constexpr int MAKE_ANSWER_SIZE = 80;
extern char make_answer[MAKE_ANSWER_SIZE];
// 0 before any identification; 1 when the modem's resident loader takes the firmware (a parallel
// modem with one of the two early versions, or the reload's resident loader probe); 2 otherwise.
extern int16_t early_parallel_firmware;
// Number of the search candidate tried last (the COM number shown for a found modem); 2 at start.
extern int16_t found_entry;

// The word that the modem's "ATI4\r" answer must contain for it to count as one of the maker's own.
// One definition for the whole build: the ORVENTUP_MAKER_IDENTIFICATION cache variable.
inline constexpr char maker_identification[] = ORVENTUP_MAKER_IDENTIFICATION;

// ---- Search candidates

struct SearchCandidate {
    uint16_t address;
    uint16_t irq;
};

constexpr int SEARCH_CANDIDATE_COUNT = 16;

// Entry n (1 to 16) is SEARCH_CANDIDATES[n - 1]; entries 1 to 4 are the standard COM1 to COM4.
inline constexpr SearchCandidate SEARCH_CANDIDATES[SEARCH_CANDIDATE_COUNT] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}, {0x3E8, 2}, {0x3E8, 5}, {0x2E8, 2}, {0x2E8, 5},
    {0x3F8, 2}, {0x3F8, 5}, {0x2F8, 2}, {0x2F8, 5}, {0x3F8, 7}, {0x2F8, 7}, {0x3E8, 7}, {0x2E8, 7},
};

// The entries in the order the search tries them: the standard pairs from COM4 down to COM1, then
// IRQ 5 and 2 at the addresses of COM4 and COM3, IRQ 2 and 5 at those of COM1 and COM2, and IRQ 7
// at all four last.
inline constexpr uint16_t SEARCH_ORDER[SEARCH_CANDIDATE_COUNT] = {4, 3,  2,  1,  8,  7,  6,  5,
                                                                  9, 10, 11, 12, 13, 14, 15, 16};

// ---- Operations

// Tries the candidates in SEARCH_ORDER, showing each pair on the status line. Escape ends the
// search before the next candidate; other keys are dropped. A candidate whose IRQ is in use costs
// 9 ticks; one with a free IRQ and no modem the 54-tick collection of the set-up command.
// 1 found: the line is open there, and line_address, line_irq, found_entry and the identification
// results are set. 0 not found or cancelled; the line may be open at the last pair tried.
int modem_search();

// Opens the line at line_address and line_irq, sets the modem up and identifies it.
// 1 a modem answered and was identified (the line stays open); 0 otherwise.
int modem_check_port();

// line_port_available for the IRQ of search entry (1 to 16); 0 for any other number.
int candidate_available(int entry);

// Asks for the version with "ATI3\r" and sets the identification results from it.
// 1 identified; 0 no final result code; 2 the version text has neither "_DS" nor "_DP" (the family
// is then parallel and early_parallel_firmware keeps its value).
int modem_identify();

// Asks for the make with "ATI4\r". 1 a word of the answer begins with maker_identification
// (letters compared without regard to case); 0 otherwise, also when no final result code came.
int query_modem_make();

// Sets line_speed and the UART to speed without telling the modem, flushes the line and probes
// with "AT\r" for 90 ticks: 1 answered; 0 no answer (also for speed 0, which has no divisor and
// changes nothing); -1 the send budget ran out.
int set_upload_speed(uint32_t speed);

// requested 0: from 57600 downwards, ending one step below the fastest speed that answered (38400
// after 57600, 19200 after 38400), or at 9600. Otherwise only the requested speed is tried.
// 1 the line is at a speed the modem answered; 0 none could be set (the line stays at the last
// speed tried).
int choose_upload_speed(uint32_t requested);

// Puts the identification results back to their start values.
void modem_discovery_reset();
