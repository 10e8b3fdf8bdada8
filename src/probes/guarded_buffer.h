// SPDX-License-Identifier: Apache-2.0
// Memory that ends exactly where an inaccessible page begins, so a write or
// read one byte past its end faults at once instead of going unseen. Every
// byte starts as the fill byte, the guard page's too.
#pragma once

#include <cstddef>
#include <string>

namespace vorn::platform {

class GuardedBuffer {
 public:
  static constexpr unsigned char kUntouched = 0xA5;

  explicit GuardedBuffer(std::size_t size, unsigned char fill = kUntouched);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  unsigned char* Bytes() const { return data_; }
  char* Chars() const { return reinterpret_cast<char*>(data_); }
  std::size_t Size() const { return size_; }
  std::string Text(std::size_t count) const { return {Chars(), count}; }

  // Offsets of the buffer from `from` on that no longer hold the fill byte,
  // and of the bytes before the buffer in its page; empty when none.
  std::string ChangedFrom(std::size_t from) const;
  // Bytes of the guard page written, once CatchGuardWrites let them in.
  std::size_t BytesPastEnd() const;

 private:
  unsigned char* base_ = nullptr;
  std::size_t mapped_ = 0;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  unsigned char fill_;
};

// From now on a write into a guard page opens that page and goes on, so it
// is counted instead of ending the process; any other fault calls
// `onOtherFault` (which must not return) with the system's code for it.
void CatchGuardWrites(void (*onOtherFault)(unsigned long code));

}  // namespace vorn::platform
