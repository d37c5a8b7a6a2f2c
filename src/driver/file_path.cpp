#include "driver/file_path.h"

#include <cstdio>
#include <cstring>

#include "driver/text_rules.h"

namespace {

constexpr int COMPONENT_LIMIT = 13;
constexpr int NAME_LIMIT = 8;
constexpr int EXTENSION_LIMIT = 3;
constexpr int DOTTED_DIRECTORY_TAIL_LIMIT = 4;  // the dot and up to three characters

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A directory component: with a dot, not at its start and at most three characters after it;
// without one, at most eight characters.
bool directory_component_ok(const char* component) {
    const char* dot = std::strchr(component, '.');
    if (dot == nullptr) return std::strlen(component) <= NAME_LIMIT;
    return dot != component && std::strlen(dot) <= DOTTED_DIRECTORY_TAIL_LIMIT;
}

// The last component: name and extension. A component of dots only names no file.
bool split_file_component(char* component, char* name, char* extension) {
    char* pieces[2] = {nullptr, nullptr};
    int count = split_pieces(component, '.', pieces, 2);
    if (count == 0) return false;
    if (!copy_text(name, NAME_LIMIT + 1, pieces[0])) return false;
    if (count >= 2) {
        if (std::strlen(pieces[1]) > EXTENSION_LIMIT) return false;
        extension[0] = '.';
        std::strcpy(extension + 1, pieces[1]);
    }
    return true;
}

}  // namespace

bool normalise_file_path(const char* text, FilePath* path) {
    char work[PATH_FIELD_SIZE];
    char drive[3] = "";
    char directory[DIRECTORY_FIELD_SIZE] = "";
    char name[NAME_LIMIT + 1] = "";
    char extension[EXTENSION_LIMIT + 2] = "";
    if (text[0] == '\0' || !copy_text(work, PATH_FIELD_SIZE, text)) return false;
    bool names_directory = work[std::strlen(work) - 1] == '\\';

    // 1. Drive and where the directory starts.
    char* rest = work;
    bool from_root = false;
    if (char* colon = std::strchr(work, ':')) {
        if (colon != work + 1 || !is_letter(work[0])) return false;
        drive[0] = work[0];
        drive[1] = ':';
        rest = colon + 1;
        from_root = std::strchr(rest, '\\') != nullptr;
    }
    char* components[PATH_FIELD_SIZE];
    int count = split_pieces(rest, '\\', components, PATH_FIELD_SIZE);
    if (drive[0] == '\0') {
        // A path with a backslash is taken from the root of the drive, unless it climbs out of
        // the current directory first.
        from_root = std::strchr(text, '\\') != nullptr &&
                    (count == 0 || std::strstr(components[0], "..") == nullptr);
    }
    if (from_root) std::strcpy(directory, "\\");

    // 2. Directory components, then the file.
    for (int i = 0; i < count; ++i) {
        if (std::strlen(components[i]) > COMPONENT_LIMIT) return false;
    }
    for (int i = 0; i + 1 < count; ++i) {
        if (!directory_component_ok(components[i]) ||
            !append_text(directory, DIRECTORY_FIELD_SIZE, components[i]) ||
            !append_text(directory, DIRECTORY_FIELD_SIZE, "\\")) {
            return false;
        }
    }
    if (count > 0 && !split_file_component(components[count - 1], name, extension)) return false;

    // 3. A drive alone means its root; a trailing backslash names a directory of a drive.
    if (drive[0] != '\0' && directory[0] == '\0') std::strcpy(directory, "\\");
    if (names_directory) {
        if (drive[0] == '\0') return false;
        if (!append_text(directory, DIRECTORY_FIELD_SIZE, name) ||
            !append_text(directory, DIRECTORY_FIELD_SIZE, extension)) {
            return false;
        }
        if (directory[std::strlen(directory) - 1] != '\\' &&
            !append_text(directory, DIRECTORY_FIELD_SIZE, "\\")) {
            return false;
        }
        name[0] = '\0';
        extension[0] = '\0';
    }
    std::snprintf(path->full, PATH_FIELD_SIZE, "%s%s%s%s", drive, directory, name, extension);
    path->has_extension = extension[0] != '\0';
    return true;
}
