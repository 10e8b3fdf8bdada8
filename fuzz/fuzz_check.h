// SPDX-License-Identifier: Apache-2.0
// What the fuzz targets share: a check that stops the run with a reason,
// and a reader that takes operands off the input until it is used up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define VORN_FUZZ_CHECK(condition, ...)                       \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s: ", #condition); \
      std::fprintf(stderr, __VA_ARGS__);                      \
      std::fprintf(stderr, "\n");                             \
      std::abort();                                           \
    }                                                         \
  } while (0)

namespace vorn::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  std::uint8_t Byte() { return Done() ? 0 : data_[at_++]; }
  int Short() {  // signed 16 bits
    const int low = Byte();
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(low | Byte() << 8));
  }
  // Up to n bytes, fewer when the input ends.
  std::string Bytes(std::size_t n) {
    const std::size_t take = n < size_ - at_ ? n : size_ - at_;
    std::string bytes(reinterpret_cast<const char*>(data_ + at_), take);
    at_ += take;
    return bytes;
  }
  std::string Rest() { return Bytes(size_ - at_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace vorn::fuzz
