// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vorn::platform {

// A file descriptor closed with its owner; Close() reports what close says,
// for writes whose failure only close may tell.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Whether an open file is a plain one, not a FIFO, a device or a folder
// that someone put in its place; errno says why when it is not. A file we
// cut or append to must have no other name too (EMLINK): a hard link
// someone made in a shared folder names a file of theirs to write into.
inline bool IsRegularFile(int fd, bool oneNameOnly = false) {
  struct stat held {};
  if (fstat(fd, &held) != 0) return false;
  if (S_ISREG(held.st_mode)) {
    if (!oneNameOnly || held.st_nlink <= 1) return true;
    errno = EMLINK;
    return false;
  }
  errno = S_ISDIR(held.st_mode) ? EISDIR : ENXIO;
  return false;
}

}  // namespace vorn::platform
