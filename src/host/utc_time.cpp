#include "host/utc_time.h"

#include <cstdio>
#include <ctime>

namespace host {

int64_t utc_millis_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string iso_time_text(int64_t utc_millis) {
    // Whole seconds rounded down, so that a moment before 1970 keeps a fraction from 000 to 999.
    int64_t seconds = utc_millis / 1000;
    int64_t millis = utc_millis % 1000;
    if (millis < 0) {
        seconds -= 1;
        millis += 1000;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string iso_time_now() {
    return iso_time_text(utc_millis_now());
}

}  // namespace host
