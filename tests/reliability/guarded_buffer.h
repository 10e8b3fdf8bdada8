// Host memory that ends exactly where an inaccessible page begins, so a
// write or read one byte past its end faults at once instead of going
// unseen. Every byte starts as kUntouched.
#pragma once

#include <cstddef>
#include <string>

namespace vorn::test {

class GuardedBuffer {
 public:
  static constexpr unsigned char kUntouched = 0xA5;

  explicit GuardedBuffer(std::size_t size);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  unsigned char* Bytes() const { return data_; }
  char* Chars() const { return reinterpret_cast<char*>(data_); }
  std::size_t Size() const { return size_; }
  std::string Text(std::size_t count) const { return {Chars(), count}; }

  // Offsets of the buffer from `from` on that no longer hold kUntouched,
  // and of the bytes before the buffer in its page; empty when none.
  std::string ChangedFrom(std::size_t from) const;

 private:
  unsigned char* base_ = nullptr;
  std::size_t mapped_ = 0;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vorn::test
