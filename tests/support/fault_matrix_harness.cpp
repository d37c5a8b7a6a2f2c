#include "support/fault_matrix_harness.h"

#include <memory>
#include <sstream>
#include <vector>

#include "pc/bus.h"
#include "support/screen_harness.h"

namespace test_support {

namespace {

constexpr pc::Time SCREEN_LOOK = 20 * pc::NANOS_PER_MILLI;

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

std::string section_replaced(const std::string& document, const std::string& begin,
                             const std::string& end, const std::string& body) {
    const size_t from = document.find(begin + "\n");
    if (from == std::string::npos) return "";
    const size_t body_start = from + begin.size() + 1;
    const size_t to = document.find(end, body_start);
    if (to == std::string::npos) return "";
    return document.substr(0, body_start) + body + document.substr(to);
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
