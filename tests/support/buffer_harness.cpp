/*
 * Maps whole pages, bars access to the last one, and copies the text flush against it.
 */
#include "support/buffer_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace test_support {

GuardedText::GuardedText(const std::string& text) {
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages with the terminator counted: with 4096-byte pages, 4095 characters
    // fill one page and 4096 need two.
    size_t readable = (text.size() + 1 + page - 1) / page * page;
    mapping_size_ = readable + page;
    mapping_ =
        ::mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) throw std::runtime_error("mmap failed");
    char* base = static_cast<char*>(mapping_);
    if (::mprotect(base + readable, page, PROT_NONE) != 0) throw std::runtime_error("mprotect");
    text_ = base + readable - (text.size() + 1);
    std::memcpy(text_, text.c_str(), text.size() + 1);
}

GuardedText::~GuardedText() {
    ::munmap(mapping_, mapping_size_);
}

}  // namespace test_support
