// The time of day as the host's files and streams write it (the screen log's headers, the pass
// report, the events stream): ISO 8601 in UTC with milliseconds, "2026-12-25T12:40:01.234Z".
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Milliseconds since 1970-01-01 UTC by the host's real-time clock.
int64_t utc_millis_now();
// A moment given in milliseconds since 1970-01-01 UTC, as ISO 8601 text.
std::string iso_time_text(int64_t utc_millis);
// The time of day now, as iso_time_text writes it.
std::string iso_time_now();

}  // namespace host
