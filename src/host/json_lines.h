// JSON Lines as the three commands write and read them (the report, the events stream, the
// station's report), in a small library of its own (orv_json_lines) so that the station takes it
// as orventup does: one line of an object, a whole write, a line appended and synced, and the
// names of the events stream for its writer and its reader alike (docs/events.md).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace host {

// One JSON Lines line of object: whatever bytes its texts hold (a path, a modem's answer), what is
// not UTF-8 is replaced by U+FFFD, never a failure.
std::string json_line(const nlohmann::ordered_json& object);
std::string json_line(const nlohmann::json& object);

// Writes bytes from done on until all went (done then its size): 0, or the errno that stopped it
// (EAGAIN: a descriptor that does not wait takes no more for now; EIO: it took nothing).
int write_all(int fd, const std::string& bytes, size_t& done);

// Appends line to the file at path (created 0644 when missing), synced and closed: 0, or the
// errno of the first failure.
int append_synced(const std::string& path, const std::string& line);

// The events stream's names.
namespace events {

// Each object's "event": a stage begins, an upload's record counter, a pass's end.
inline constexpr char STAGE[] = "stage";
inline constexpr char RECORDS[] = "records";
inline constexpr char END[] = "end";
// The stages, in the order of the program's RunStage.
inline constexpr const char* STAGE_NAMES[] = {
    "checking files", "search",   "identification", "download entry", "bootstrap",
    "erase",          "firmware", "resident",       "result",
};
inline constexpr char IDENTIFICATION[] = "identification";
inline constexpr char RESULT[] = "result";

}  // namespace events

}  // namespace host
