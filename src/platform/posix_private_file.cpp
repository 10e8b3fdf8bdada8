// SPDX-License-Identifier: Apache-2.0
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/platform.h"
#include "platform/posix_fd.h"
#include "platform/posix_system_message.h"
#include "platform/private_file.h"

namespace vorn::platform {

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.rfind('/');
  // Keeps the slash, so "/f" gives "/" and not an empty path.
  return cut == std::string::npos ? "./" : path.substr(0, cut + 1);
}

// The rename itself lasts only once the folder is on the disk too.
void FlushFolder(const std::string& path) {
  Fd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort: the new file is already in place, so a failure here is not reported.
  if (dir.get() >= 0) fsync(dir.get());
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// "<state>.tmp<writer's process id>.XXXXXX": the writer holds a lock on it
// until it is renamed, so a cleaner can tell it from one a killed writer
// left (holding the key's bytes).
std::string TemporaryPrefix(const std::string& name) { return name + ".tmp"; }

// The process id a temporary's name carries; 0 when it carries none.
pid_t WriterOf(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  std::size_t digits = 0;
  for (; digits < name.size() && name[digits] >= '0' && name[digits] <= '9';
       ++digits) {
    if (pid > 99999999) return 0;
    pid = pid * 10 + (name[digits] - '0');
  }
  return digits > 0 && name.size() == digits + 7 && name[digits] == '.' ? pid
                                                                        : 0;
}

// A writer's process gone and no lock on its temporary: nothing will
// rename it, so it goes. A live writer keeps its own, in another process or
// in a thread of ours (the lock is the open file's).
void RemoveAbandonedTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string prefix = TemporaryPrefix(path.substr(folder.size()));
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return;
  const int at = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    const pid_t writer = WriterOf(entry->d_name, prefix);
    if (writer <= 0 || kill(writer, 0) == 0 || errno != ESRCH) continue;
    Fd file(::openat(at, entry->d_name,
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 || !IsRegularFile(file.get()) ||
        flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    unlinkat(at, entry->d_name, 0);
  }
}

// A file another user owns is theirs to change; root's is trusted.
void NoteOthersAccess(int fd, PrivateFile& read) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    read.othersMayRead = read.othersMayWrite = true;
    return;
  }
  const bool foreign = status.st_uid != geteuid() && status.st_uid != 0;
  read.othersMayRead = foreign || (status.st_mode & (S_IRGRP | S_IROTH));
  read.othersMayWrite = foreign || (status.st_mode & (S_IWGRP | S_IWOTH));
}

}  // namespace

Result<PrivateFile> ReadPrivateFile(const Location& given,
                                    std::size_t maxBytes) {
  const std::string& path = given.Bytes();
  Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    const int code = errno;
    return Failure{
        code == ENOENT ? Failure::kMissing : Failure::kFailed,
        code == ELOOP ? "it is a symbolic link" : SystemMessage(code)};
  }
  if (!IsRegularFile(file.get())) {
    return Failure{Failure::kFailed, errno == ENXIO ? "it is not a regular file"
                                                    : SystemMessage(errno)};
  }
  PrivateFile read;
  NoteOthersAccess(file.get(), read);
  read.bytes.resize(maxBytes);
  std::size_t total = 0;
  while (total < read.bytes.size()) {
    ssize_t got = ::read(file.get(), read.bytes.data() + total,
                         read.bytes.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return LastFailure();
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  read.bytes.resize(total);
  return read;
}

Result<> ReplacePrivateFile(const Location& given, std::string_view bytes) {
  const std::string& path = given.Bytes();
  // mkostemp creates the name exclusively, mode 0600, so no planted link
  // or file of that name is ever written through.
  std::string temporary =
      TemporaryPrefix(path) + std::to_string(getpid()) + ".XXXXXX";
  Fd file(mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) return LastFailure();
  flock(file.get(), LOCK_EX | LOCK_NB);
  if (!WriteAll(file.get(), bytes) || fsync(file.get()) != 0 || !file.Close() ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    Failure failure = LastFailure();
    unlink(temporary.c_str());
    return failure;
  }
  FlushFolder(path);
  RemoveAbandonedTemporaries(path);
  return Done{};
}

bool FolderTakesFiles(const Location& given) {
  const std::string& folder = given.Bytes();
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

Location UserStateFolder() {
  std::string base = EnvironmentValue("XDG_STATE_HOME").value_or("");
  if (base.empty() || base.front() != '/') {
    const std::string home = EnvironmentValue("HOME").value_or("");
    if (home.empty()) return {};
    base = home + "/.local/state";
  }
  return Location::FromSystem(base + "/vornmanage/");
}

// Each step in turn, so that a missing parent is made first.
Result<> MakeFolders(const Location& given) {
  const std::string& folder = given.Bytes();
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string step = folder.substr(0, at);
    const bool made = mkdir(step.c_str(), 0700) == 0 || errno == EEXIST;
    if (at != std::string::npos) continue;
    if (!made) return LastFailure();
    return Done{};
  }
}

}  // namespace vorn::platform
