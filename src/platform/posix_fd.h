#pragma once

#include <unistd.h>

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

}  // namespace vorn::platform
