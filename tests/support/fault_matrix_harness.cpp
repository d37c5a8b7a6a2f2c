/*
 * Runs an action when a text comes onto the emulated screen, names the way a finished run ended,
 * and keeps a marked section of a document equal to what a test produces. The screen watch is a
 * chain of machine events, where each look either runs the action or books the next look. The
 * document check builds the whole wanted text first, then writes it or compares it.
 */
#include "support/fault_matrix_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "pc/bus.h"
#include "support/screen_harness.h"

namespace test_support {

namespace {

constexpr pc::Time SCREEN_LOOK = 20 * pc::NANOS_PER_MILLI;

// text and action are captured by copy because the event runs after this call has returned. A text
// that never comes keeps the chain going, one look booked at a time.
void screen_look(const std::string& text, const std::function<void()>& action) {
    if (screen_shows(text)) {
        action();
        return;
    }
    pc::event_at(pc::now() + SCREEN_LOOK, [text, action] { screen_look(text, action); });
}

}  // namespace

void when_screen_shows(const std::string& text, std::function<void()> action) {
    pc::event_at(pc::now() + SCREEN_LOOK,
                 [text, action = std::move(action)] { screen_look(text, action); });
}

std::string run_ending(const E2eRun& run, std::span<const char* const> endings) {
    if (run.timed_out) return "hang";
    if (run.stopped_dead) return "stopped dead";
    // Pages are taken newest first, and the first waiting one settles the answer even when it
    // holds none of the endings. If it holds two, the caller's order decides.
    for (auto screen = run.screens.rbegin(); screen != run.screens.rend(); ++screen) {
        if (screen->find(" Press any Key To Exit ") == std::string::npos) continue;
        for (const char* ending : endings) {
            if (screen->find(ending) != std::string::npos) return ending;
        }
        return "unknown page";
    }
    return "no final page";
}

std::string section_replaced(const std::string& document, const std::string& begin,
                             const std::string& end, const std::string& body) {
    const size_t from = document.find(begin + "\n");
    if (from == std::string::npos) return "";
    const size_t body_start = from + begin.size() + 1;
    // The end marker counts only after begin, and body goes in as it is, so it must bring its own
    // last newline. With begin A, end B and body "new\n", the text "A\nold\nB\n" has body_start 2
    // and to 6 and becomes "A\nnew\nB\n".
    const size_t to = document.find(end, body_start);
    if (to == std::string::npos) return "";
    return document.substr(0, body_start) + body + document.substr(to);
}

void expect_document_section(const std::string& document_path, const std::string& begin,
                             const std::string& end, const std::string& body) {
    const std::string path = std::string(ORVENTUP_SOURCE_DIR) + "/" + document_path;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string document = text.str();
    // A file that cannot be opened reads as empty text, so a missing document starts as a title
    // with an empty section.
    if (document.empty()) document = "# Reliability\n\n" + begin + "\n" + end + "\n";
    const std::string wanted = section_replaced(document, begin, end, body);
    ASSERT_NE(wanted, "") << path << " lacks the markers " << begin << " and " << end;
    const char* update = std::getenv("ORVENTUP_UPDATE_DOCS");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << wanted;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
        return;
    }
    EXPECT_TRUE(document == wanted) << document_path << " differs from what the test shows (run "
                                    << "with ORVENTUP_UPDATE_DOCS=1 to rewrite it):\n"
                                    << text_diff(document, wanted);
}

std::string text_diff(const std::string& expected, const std::string& actual) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    };
    const std::vector<std::string> a = lines(expected);
    const std::vector<std::string> b = lines(actual);
    std::string diff;
    int shown = 0;
    // Lines are paired by number, so one inserted line can make all lines after it differ; the
    // limit keeps the message short.
    for (size_t i = 0; i < std::max(a.size(), b.size()) && shown < 10; ++i) {
        const std::string* left = i < a.size() ? &a[i] : nullptr;
        const std::string* right = i < b.size() ? &b[i] : nullptr;
        if (left && right && *left == *right) continue;
        ++shown;
        diff += "line " + std::to_string(i + 1) + ":\n";
        if (left) diff += "- " + *left + "\n";
        if (right) diff += "+ " + *right + "\n";
    }
    return diff;
}

}  // namespace test_support
