// SPDX-License-Identifier: Apache-2.0
// The first bytes of a file and its whole size, for a look at a module's
// file by the tool, never for the library: the size is known before any
// byte is read, so a huge or sparse file costs no more than its head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorn::platform {

struct FileHead {
  std::string bytes;       // the whole file or its head
  std::uint64_t size = 0;  // of the whole file
};

// The whole file when it holds at most `wholeMax` bytes, else its first
// `headBytes`. It is opened without waiting (a FIFO or device in its place
// is refused, as a folder is) and shared with every reader and writer.
// nullopt when it is no regular file or cannot be read.
// How much of a file of `size` bytes ReadFileHead reads.
inline std::size_t HeadLength(std::uint64_t size, std::size_t wholeMax,
                              std::size_t headBytes) {
  return static_cast<std::size_t>(
      size <= wholeMax ? size : (size < headBytes ? size : headBytes));
}

std::optional<FileHead> ReadFileHead(const std::string& location,
                                     std::size_t wholeMax,
                                     std::size_t headBytes);

}  // namespace vorn::platform
