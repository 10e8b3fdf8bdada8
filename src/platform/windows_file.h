// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/windows_wide.h"

namespace vorn::platform {

struct FileCloser {
  void operator()(HANDLE file) const { CloseHandle(file); }
};
// A file handle closed with its owner; empty where the open failed.
using File = std::unique_ptr<void, FileCloser>;

// A location opened by the wide call; empty where the open failed.
inline File OpenFile(const std::string& location, DWORD access, DWORD share,
                     DWORD disposition, DWORD flags = 0) {
  HANDLE file =
      CreateFileW(Wide(location).c_str(), access, share, nullptr, disposition,
                  FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  return File(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

// Opens a reparse point (a link) as itself, never what it points at.
inline File OpenNotFollowing(const std::string& location, DWORD access,
                             DWORD share, DWORD disposition) {
  return OpenFile(location, access, share, disposition,
                  FILE_FLAG_OPEN_REPARSE_POINT);
}

// Why an open file is not a plain file on the disk (a link, a folder, a
// device such as NUL or COM1, a pipe); null when it is one. A file we cut
// or append to must have no other name too: a hard link someone made in a
// shared folder names a file of theirs to write into. The attributes alone,
// not GetFileInformationByHandle: that one also asks for the volume's serial
// number, which Wine answers in some 0.26 ms, twice a request.
inline const char* NotPlainFile(HANDLE file, bool oneNameOnly = false) {
  if (GetFileType(file) != FILE_TYPE_DISK) return "is not a regular file";
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info,
                                    sizeof info)) {
    return nullptr;
  }
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return "is a link";
  if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return "is not a regular file";
  }
  if (!oneNameOnly) return nullptr;
  FILE_STANDARD_INFO names{};
  if (GetFileInformationByHandleEx(file, FileStandardInfo, &names,
                                   sizeof names) &&
      names.NumberOfLinks > 1) {
    return "has another name (a hard link)";
  }
  return nullptr;
}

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
