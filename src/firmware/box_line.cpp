#include "firmware/box_line.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "firmware/srecord.h"
#include "screen/boxes.h"

const char* box_line_format(BoxLine& line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(line.text, sizeof line.text, format, args);
    va_end(args);
    // Cut only where the box and its shadow would pass the frame.
    const size_t room = static_cast<size_t>(message_line_room());
    if (room < std::strlen(line.text)) line.text[room] = '\0';
    return line.text;
}

const char* box_line_format_path(BoxLine& line, const char* format, const char* path) {
    // The format's own characters, its "%s" not counted.
    const int room = std::min<int>(BOX_LINE_MAX, message_line_room()) -
                     (static_cast<int>(std::strlen(format)) - 2);
    char shown[SHOWN_PATH_SIZE];
    return box_line_format(line, format, path_shown(shown, path, room));
}
