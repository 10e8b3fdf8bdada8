// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/windows_file.h"
#include "probes/file_head.h"

namespace vorn::platform {

// Asked first for its attributes alone, which no FIFO under Wine waits
// on; what then opens for reading is checked again.
std::optional<FileHead> ReadFileHead(const std::string& location,
                                     std::size_t wholeMax,
                                     std::size_t headBytes) {
  if (!IsRegularFile(location)) return std::nullopt;
  const File file = OpenFile(
      location, GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  LARGE_INTEGER size{};
  if (!file || NotPlainFile(file.get()) || !GetFileSizeEx(file.get(), &size))
    return std::nullopt;
  FileHead head;
  head.size = static_cast<std::uint64_t>(size.QuadPart);
  head.bytes.resize(HeadLength(head.size, wholeMax, headBytes));
  std::size_t got = 0;
  while (got < head.bytes.size()) {
    DWORD step = 0;
    const auto ask = static_cast<DWORD>(
        std::min<std::size_t>(head.bytes.size() - got, 1u << 30));
    if (!ReadFile(file.get(), head.bytes.data() + got, ask, &step, nullptr))
      return std::nullopt;
    if (step == 0) break;  // cut short while read
    got += step;
  }
  head.bytes.resize(got);
  return head;
}

}  // namespace vorn::platform
