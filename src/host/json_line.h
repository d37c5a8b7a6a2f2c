// One JSON Lines line of an object, as every writer of the three commands makes it (the report,
// the events stream, the station's report): whatever bytes its texts hold (a path, a modem's
// answer), what is not UTF-8 is replaced by U+FFFD, never a failure. A small library of its own
// (orv_json_line), so that the station takes it as the other two commands do.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace host {

std::string json_line(const nlohmann::ordered_json& object);
std::string json_line(const nlohmann::json& object);

}  // namespace host
