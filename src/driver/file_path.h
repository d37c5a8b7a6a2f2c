// The DOS path normaliser: a path as the user wrote it, split into drive, directory, name and
// extension, checked piece by piece and rebuilt.
#pragma once

#include <cstdint>

// Path and file name fields: 97 characters and the terminating zero.
inline constexpr int PATH_FIELD_SIZE = 98;
// The directory part of a normalised path: 79 characters and the terminating zero.
inline constexpr int DIRECTORY_FIELD_SIZE = 80;

// A DOS path rebuilt from its pieces: drive, directory, name (at most 8) and extension (at most 3).
struct FilePath {
    char full[PATH_FIELD_SIZE];
    uint8_t has_extension;
};

// Splits a DOS path and rebuilds it; false when a piece is too long or not allowed there.
bool normalise_file_path(const char* text, FilePath* path);
