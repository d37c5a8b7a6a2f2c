// The DOS path normaliser: any text, and the path it makes normalised once more.
#include <cstring>

#include "driver/file_path.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto text = fuzz::exact_text(data, size);
    FilePath path;
    std::memset(&path, 0x5A, sizeof path);
    if (!normalise_file_path(text.get(), &path)) return 0;
    FUZZ_CHECK(std::memchr(path.full, '\0', sizeof path.full) != nullptr);
    size_t length = std::strlen(path.full);
    FUZZ_CHECK(length > 0);
    FUZZ_CHECK(std::strstr(path.full, "\\\\") == nullptr);
    // The name and extension after the last backslash (or the drive) keep their limits.
    const char* file = std::strrchr(path.full, '\\');
    file = file != nullptr ? file + 1 : (path.full[1] == ':' ? path.full + 2 : path.full);
    const char* dot = std::strchr(file, '.');
    FUZZ_CHECK((dot == nullptr ? std::strlen(file) : static_cast<size_t>(dot - file)) <= 8);
    FUZZ_CHECK(path.has_extension == (dot != nullptr));
    if (dot != nullptr) FUZZ_CHECK(std::strlen(dot) >= 2 && std::strlen(dot) <= 4);

    // A normalised path is its own normal form.
    auto again_text = fuzz::exact_text(reinterpret_cast<const uint8_t*>(path.full), length);
    FilePath again;
    FUZZ_CHECK(normalise_file_path(again_text.get(), &again));
    FUZZ_CHECK(std::strcmp(again.full, path.full) == 0);
    FUZZ_CHECK(again.has_extension == path.has_extension);
    return 0;
}
