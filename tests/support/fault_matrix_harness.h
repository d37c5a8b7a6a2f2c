// What the fault matrix needs beside the end-to-end harness: a fault that strikes as a page comes
// onto the screen, and a generated section of a document kept between markers, checked against
// what the test produces.
#pragma once

#include <functional>
#include <string>

#include "support/e2e_harness.h"

namespace test_support {

// Runs action once, as soon as the screen shows text (looked at every few milliseconds of
// machine time). Called while the machine is being prepared (E2eOptions::machine_setup).
void when_screen_shows(const std::string& text, std::function<void()> action);

// The part of a document between the line begin and the line end (both kept), replaced by body.
// "" when the document lacks either marker.
std::string section_replaced(const std::string& document, const std::string& begin,
                             const std::string& end, const std::string& body);

// A line-by-line account of where two texts differ (the first ten lines that do), for a failure
// message.
std::string text_diff(const std::string& expected, const std::string& actual);

}  // namespace test_support
