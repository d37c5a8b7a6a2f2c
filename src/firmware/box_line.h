// The lines of the message boxes of the procedures and the main loop, formatted to fit.
#pragma once

// A line of a message box as the procedures and the main loop format it: cut to the width at which
// a centred box with its shadow still stands inside the screen's frame (message_line_room: 73 on
// an 80-column screen, the buffer's size here), so that a long file name or version text can
// never cost a box its window (the windows closed later would then be the wrong ones) nor cover
// the frame, and nothing that fits is cut.
constexpr int BOX_LINE_MAX = 73;
constexpr int BOX_LINE_SIZE = BOX_LINE_MAX + 1;
struct BoxLine {
    char text[BOX_LINE_SIZE];
};
// Formats into line, cut where the box would pass the frame; returns line.text.
const char* box_line_format(BoxLine& line, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Formats a line whose one "%s" is a file's path: a path too long for the line is shown by its
// end (path_shown), so that the file's own name stays in sight. Returns line.text.
const char* box_line_format_path(BoxLine& line, const char* format, const char* path);
