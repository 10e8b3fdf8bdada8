// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_fd.h"
#include "probes/file_head.h"

namespace vorn::platform {

std::optional<FileHead> ReadFileHead(const std::string& location,
                                     std::size_t wholeMax,
                                     std::size_t headBytes) {
  Fd file(
      ::open(location.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (file.get() < 0 || fstat(file.get(), &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  FileHead head;
  head.size = static_cast<std::uint64_t>(status.st_size);
  head.bytes.resize(HeadLength(head.size, wholeMax, headBytes));
  std::size_t got = 0;
  while (got < head.bytes.size()) {
    const ssize_t step =
        ::read(file.get(), head.bytes.data() + got, head.bytes.size() - got);
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) return std::nullopt;
    if (step == 0) break;  // cut short while read
    got += static_cast<std::size_t>(step);
  }
  head.bytes.resize(got);
  return head;
}

}  // namespace vorn::platform
