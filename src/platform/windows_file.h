#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace vorn::platform {

struct FileCloser {
  void operator()(HANDLE file) const { CloseHandle(file); }
};
// A file handle closed with its owner; empty where the open failed.
using File = std::unique_ptr<void, FileCloser>;

// Up to maxBytes from where the file stands; nothing when the read fails.
inline std::optional<std::string> ReadUpTo(const File& file,
                                           std::size_t maxBytes) {
  std::string bytes(maxBytes, '\0');
  DWORD read = 0;
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(maxBytes), &read,
                nullptr)) {
    return std::nullopt;
  }
  bytes.resize(read);
  return bytes;
}

}  // namespace vorn::platform
