// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/posix_fd.h"
#include "platform/posix_system_message.h"
#include "platform/trace_output.h"

namespace vorn::platform {

namespace {

// Bounds the reopening in AppendLocked, whether the rename was another process's or its own.
constexpr int kAttemptsMax = 8;

void SleepMilliseconds(long milliseconds) {
  // Must stay below 1000 milliseconds, since nanosleep refuses a tv_nsec of a full second.
  timespec pause{0, milliseconds * 1000000L};
  nanosleep(&pause, nullptr);
}

// Polls about once a millisecond, as flock has no timeout of its own. A wait of 0 tries once; a
// wait of 3 tries up to four times with three sleeps between.
bool LockWithin(int fd, int waitMilliseconds) {
  for (int waited = 0;; ++waited) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (waited >= waitMilliseconds) return false;
    SleepMilliseconds(1);
  }
}

// Another process may have renamed the file while we waited for its lock.
bool StillAtPath(int fd, const std::string& path, off_t& size) {
  struct stat held {
  }, named{};
  if (fstat(fd, &held) != 0 || lstat(path.c_str(), &named) != 0) return false;
  size = held.st_size;
  // An inode number is unique only within its device, so both must match.
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

Failure Busy() { return {Failure::kBusy, "the lock was held past the wait"}; }

// Never through a link, never waiting on a FIFO, never into a device or a
// file of another name.
int OpenForAppend(const std::string& path, int create) {
  int fd = ::open(
      path.c_str(),
      O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | create, 0644);
  if (fd >= 0 && !IsRegularFile(fd, true)) {
    const int why = errno;
    ::close(fd);
    errno = why;
    return -1;
  }
  return fd;
}

// A write may take only part: if 60 of 100 bytes go out, the next round sends the other 40. A
// write of zero bytes counts as failure, which keeps the loop from spinning.
bool FullWrite(int fd, const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t put = ::write(fd, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

Result<std::string> ReadShared(const Location& given, std::size_t maxBytes) {
  const std::string& path = given.Bytes();
  Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return LastFailure();
  std::string bytes(maxBytes, '\0');
  ssize_t got = ::read(file.get(), bytes.data(), bytes.size());
  if (got < 0) return LastFailure();
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(getpid()); }
std::uint32_t ThreadId() { return static_cast<std::uint32_t>(gettid()); }

Result<> TraceTargetAllowed(const Location& given) {
  const std::string& path = given.Bytes();
  for (const std::string& name : {path, path + ".1"}) {
    struct stat named {};
    if (lstat(name.c_str(), &named) != 0) continue;
    const char* refused = S_ISLNK(named.st_mode)    ? " is a symbolic link"
                          : !S_ISREG(named.st_mode) ? " is not a regular file"
                          : named.st_nlink > 1
                              ? " has another name (a hard link)"
                              : nullptr;
    if (refused) return Failure{Failure::kFailed, name + refused};
  }
  return Done{};
}

Result<> AppendLocked(const Location& given, const std::string& line,
                      std::uint64_t maxBytes, int lockWaitMilliseconds) {
  const std::string& path = given.Bytes();
  for (int attempt = 0; attempt < kAttemptsMax; ++attempt) {
    Fd file(OpenForAppend(path, O_CREAT));
    if (file.get() < 0) return LastFailure();
    if (!LockWithin(file.get(), lockWaitMilliseconds)) return Busy();
    off_t size = 0;
    if (!StillAtPath(file.get(), path, size)) continue;
    if (size > 0 && static_cast<std::uint64_t>(size) + line.size() > maxBytes) {
      // The rename would replace a link at ".1", never write through it,
      // but a planted one says someone is at work in the folder.
      if (auto allowed = TraceTargetAllowed(given); !allowed) return allowed;
      if (std::rename(path.c_str(), (path + ".1").c_str()) != 0) {
        return LastFailure();
      }
      continue;
    }
    if (!FullWrite(file.get(), line)) return LastFailure();
    return Done{};
  }
  return Failure{Failure::kFailed, "the file kept being renamed"};
}

Result<> ProbeAppend(const Location& given, int lockWaitMilliseconds) {
  const std::string& path = given.Bytes();
  if (auto allowed = TraceTargetAllowed(given); !allowed) return allowed;
  Fd file(OpenForAppend(path, 0));
  if (file.get() < 0) {
    if (errno != ENOENT) return LastFailure();
    // Nothing made: whether the first line could make the file.
    std::size_t cut = path.rfind('/');
    const std::string folder = cut == std::string::npos ? "."
                               : cut == 0               ? "/"
                                                        : path.substr(0, cut);
    if (access(folder.c_str(), W_OK | X_OK) != 0) return LastFailure();
    return Done{};
  }
  if (!LockWithin(file.get(), lockWaitMilliseconds)) return Busy();
  return Done{};
}

void WriteDebugChannel(const std::string& line) {
  FullWrite(STDERR_FILENO, line);
}

}  // namespace vorn::platform
