// What the fault matrix needs beside the end-to-end harness: a fault that strikes as a page comes
// onto the screen, and a generated section of a document kept between markers, checked against
// what the test produces.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "support/e2e_harness.h"

namespace test_support {

// Runs action once, as soon as the screen shows text (looked at every few milliseconds of
// machine time). Called while the machine is being prepared (E2eOptions::machine_setup).
void when_screen_shows(const std::string& text, std::function<void()> action);

// Where a run ended for the user: "hang" (the machine's time limit ran out), "stopped dead", or
// the first of endings found on the last page that waited with " Press any Key To Exit " ("unknown
// page" when none is there, "no final page" when no page waited so).
std::string run_ending(const E2eRun& run, std::span<const char* const> endings);

// The part of a document between the line begin and the line end (both kept), replaced by body.
// "" when the document lacks either marker.
std::string section_replaced(const std::string& document, const std::string& begin,
                             const std::string& end, const std::string& body);

// Checks that the section of the document (a path below the source tree) between the lines begin
// and end is body; with ORVENTUP_UPDATE_DOCS=1 writes it there instead. A document that is not
// there yet is made with a title and the markers.
void expect_document_section(const std::string& document_path, const std::string& begin,
                             const std::string& end, const std::string& body);

// A line-by-line account of where two texts differ (the first ten lines that do), for a failure
// message.
std::string text_diff(const std::string& expected, const std::string& actual);

}  // namespace test_support
