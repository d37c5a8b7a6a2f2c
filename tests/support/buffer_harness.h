// Text placed so that its terminating zero is the last readable byte: the page after it cannot be
// read or written, so any access past the end of the text stops the test with a fault.
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

class GuardedText {
  public:
    explicit GuardedText(const std::string& text);
    ~GuardedText();
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    char* data() { return text_; }

  private:
    void* mapping_ = nullptr;
    size_t mapping_size_ = 0;
    char* text_ = nullptr;
};

}  // namespace test_support
