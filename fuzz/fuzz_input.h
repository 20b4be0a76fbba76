// Reads a fuzzer's input as a stream of small fields, each taken from the
// front; an exhausted input reads as zeros and empty chunks, so every input
// is a valid script.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanta::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  uint32_t U32() {
    uint32_t v = U16();
    return v | static_cast<uint32_t>(U16()) << 16;
  }

  // lengthValue bytes, or what is left of the input when that is less.
  std::vector<uint8_t> Chunk(size_t lengthValue) {
    size_t n = lengthValue;
    if (n > size_ - at_) n = size_ - at_;
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  // A text of up to max bytes, its length from the input.
  std::string Text(size_t max) {
    std::vector<uint8_t> c = Chunk(Byte() % (max + 1));
    return std::string(c.begin(), c.end());
  }
  // Whatever is left.
  std::vector<uint8_t> Rest() { return Chunk(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Stops the run with a message libFuzzer reports as a crash.
[[noreturn]] void Fail(const char* what);
#define FUZZ_CHECK(cond) \
  do {                   \
    if (!(cond)) ::orvanta::fuzz::Fail(#cond); \
  } while (0)

}  // namespace orvanta::fuzz
