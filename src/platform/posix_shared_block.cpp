// SPDX-License-Identifier: Apache-2.0
// The block in shared memory, one per user and per library file: the
// processes that load the same file share it, as with a shared section of
// a Windows image, and a copy of the library elsewhere has its own.
//
// It lives in the user's runtime folder ($XDG_RUNTIME_DIR, when it is the
// user's own and 0700), where no one else can make a name and which goes
// with the session; else in POSIX shared memory, where anyone can take a
// name first. There the first name that holds a block of ours is used, and
// only when none does is one made, at the first name nobody holds: so a
// squatter costs a name, never the cache, and every process of the user
// meets the same block whatever the squatter does meanwhile.
//
// Two record locks on the object order joining and leaving. The gate is
// held while a process joins (checks, fills when it is the only user, maps)
// or leaves; every mapping process holds a share of the user lock through
// an open file description of its own (a forked child takes one before the
// fork returns). A leaver that can take the user lock whole is the last
// one and unlinks the name, under the gate, so a joiner that opened the old
// object before the unlink sees that the name has moved on and starts
// again. The flags are written in one write that also sizes the object,
// and only under the gate, so no joiner meets a half-made block; then
// every page is allocated, by whoever joins. Locks die with their process,
// so a block whose users all died is found alone and made fresh.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/contract.h"
#include "platform/platform.h"
#include "platform/shared_block.h"

namespace vorn {

namespace {

constexpr std::size_t kBlockSize = sizeof(SharedFileCache);
constexpr off_t kFlagsOffset = offsetof(SharedFileCache, keyNeeded);
static_assert(kFlagsOffset + sizeof(SharedFileCache::keyNeeded) == kBlockSize,
              "the flags end the block");

constexpr off_t kGateByte = 0;
constexpr off_t kUserByte = 1;

bool Lock(int fd, short type, off_t byte, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

constexpr int kNamesMax = 16;

// Named after the library's file as it was when loaded, so a new file in
// the place of an old one never meets the old one's block.
std::optional<std::string> BaseName() {
  auto path = platform::ModuleFilePath(platform::LibraryModule());
  struct stat file {};
  if (!path || stat(path->c_str(), &file) != 0) return std::nullopt;
  return SharedBlockName(
      static_cast<unsigned>(geteuid()),
      static_cast<unsigned long long>(file.st_dev),
      static_cast<unsigned long long>(file.st_ino),
      static_cast<unsigned long long>(file.st_mtim.tv_sec) * 1000000000ull +
          static_cast<unsigned long long>(file.st_mtim.tv_nsec));
}

// The user's runtime folder when no one else can make names in it.
std::optional<std::string> RuntimeFolder() {
  auto folder = platform::EnvironmentValue("XDG_RUNTIME_DIR");
  struct stat held {};
  if (!folder || folder->empty() || folder->front() != '/' ||
      lstat(folder->c_str(), &held) != 0 || !S_ISDIR(held.st_mode) ||
      held.st_uid != geteuid() || (held.st_mode & 07777) != 0700) {
    return std::nullopt;
  }
  return folder;
}

// Where the names live: a folder's files, or shared-memory objects.
struct Place {
  std::string folder;  // empty: POSIX shared memory

  int Open(const std::string& name, int flags) const {
    flags |= O_CLOEXEC;
    if (folder.empty()) return shm_open(name.c_str(), flags, 0600);
    return ::open((folder + name).c_str(), flags | O_NOFOLLOW | O_NONBLOCK,
                  0600);
  }
  void Unlink(const std::string& name) const {
    if (folder.empty()) {
      shm_unlink(name.c_str());
    } else {
      unlink((folder + name).c_str());
    }
  }
};

// Ours alone: a block someone else planted or can write is not used.
bool Trusted(int fd) {
  struct stat object {};
  return fstat(fd, &object) == 0 && S_ISREG(object.st_mode) &&
         object.st_uid == geteuid() && (object.st_mode & 077) == 0;
}

// Ours, and a block or one being made: anything else at a name is passed
// over, whoever made it.
bool Usable(int fd) {
  struct stat object {};
  return Trusted(fd) && fstat(fd, &object) == 0 &&
         (object.st_size == 0 ||
          object.st_size == static_cast<off_t>(kBlockSize));
}

bool StillNamed(const Place& place, const std::string& name, int fd) {
  int named = place.Open(name, O_RDONLY);
  if (named < 0) return false;
  struct stat a {
  }, b{};
  bool same = fstat(named, &a) == 0 && fstat(fd, &b) == 0 &&
              a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  close(named);
  return same;
}

// Zero slots come free with the size; the flags are the last bytes, so a
// fill cut short leaves an empty object that the next joiner fills.
bool Fill(int fd) {
  const auto& flags = kFreshSharedFileCache.keyNeeded;
  return fchmod(fd, 0600) == 0 && ftruncate(fd, 0) == 0 &&
         pwrite(fd, flags, sizeof flags, kFlagsOffset) ==
             static_cast<ssize_t>(sizeof flags);
}

// Every page of the block, now: a page that tmpfs cannot give when it is
// first touched is a SIGBUS in the host. A block without them is none.
bool Allocate(int fd) {
  int error = 0;
  do {
    error = posix_fallocate(fd, 0, static_cast<off_t>(kBlockSize));
  } while (error == EINTR);
  return error == 0;
}

std::optional<off_t> Size(int fd) {
  struct stat object {};
  if (fstat(fd, &object) != 0) return std::nullopt;
  return object.st_size;
}

// Where no block could be had: every flag says that another store holds
// its slot, which no reset takes from it, so every read misses and no store
// is kept.
constexpr std::int32_t kTaken = kNeedsKey | kStoring;
SharedFileCache refusedBlock = {
    {}, {kTaken, kTaken, kTaken, kTaken, kTaken, kTaken, kTaken}};

// A second share of the user lock, taken in the forking thread just before
// a fork, that the child keeps as its own.
thread_local int forkShare = -1;

class SharedMapping {
 public:
  SharedMapping() {
    auto base = BaseName();
    if (!base) return;
    if (auto folder = RuntimeFolder()) place_.folder = *folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (Join(*base) != Outcome::kMoved) break;
    }
    if (block_) pthread_atfork(BeforeFork, InParent, InChild);
  }

  ~SharedMapping() {
    if (!block_) return;
    if (Lock(fd_, F_WRLCK, kGateByte, true) &&
        Lock(fd_, F_WRLCK, kUserByte, false) &&
        StillNamed(place_, name_, fd_)) {
      place_.Unlink(name_);
    }
    // Unlocked here, not by the close: a mapping also holds the open file
    // description, and a child's could keep it and its locks alive.
    Lock(fd_, F_UNLCK, kUserByte, false);
    Lock(fd_, F_UNLCK, kGateByte, false);
    served_ = &refusedBlock;
    munmap(std::exchange(block_, nullptr), kBlockSize);
    close(fd_);
  }

  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;

  // The block, or without one a block that serves nothing: it is never
  // null, so a hit tests no pointer.
  SharedFileCache* Served() const { return served_; }

 private:
  enum class Outcome { kJoined, kMoved, kRefused };

  static void BeforeFork();
  static void InParent();
  static void InChild();

  // The first name that holds a block of ours; else one made at the first
  // name nobody holds.
  Outcome Join(const std::string& base) {
    std::optional<std::string> free;
    for (int index = 0; index < kNamesMax; ++index) {
      const std::string name =
          index == 0 ? base : base + "-" + std::to_string(index);
      int fd = place_.Open(name, O_RDWR);
      if (fd < 0) {
        if (errno == ENOENT && !free) free = name;
        continue;
      }
      if (!Usable(fd)) {
        close(fd);
        continue;
      }
      return JoinNamed(name, fd);
    }
    if (!free) return Outcome::kRefused;
    int fd = place_.Open(*free, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) return errno == EEXIST ? Outcome::kMoved : Outcome::kRefused;
    return JoinNamed(*free, fd);
  }

  Outcome JoinNamed(const std::string& name, int fd) {
    Outcome outcome = JoinOpened(name, fd);
    if (outcome == Outcome::kJoined) {
      fd_ = fd;
      name_ = name;
    } else {
      close(fd);
    }
    return outcome;
  }

  Outcome JoinOpened(const std::string& name, int fd) {
    if (!Trusted(fd) || !Lock(fd, F_WRLCK, kGateByte, true)) {
      return Outcome::kRefused;
    }
    if (!StillNamed(place_, name, fd)) return Outcome::kMoved;
    auto size = Size(fd);
    if (size != 0 && size != static_cast<off_t>(kBlockSize)) {
      return Outcome::kRefused;
    }
    // Nobody holding a share means its users died without leaving: the
    // block dies with them, as if they had, and is made anew.
    bool alone = Lock(fd, F_WRLCK, kUserByte, false);
    if (alone ? !Fill(fd) : size == 0) return Outcome::kRefused;
    if (!Allocate(fd)) return Outcome::kRefused;
    void* block =
        mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block == MAP_FAILED) return Outcome::kRefused;
    if (!Lock(fd, F_RDLCK, kUserByte, false)) {
      munmap(block, kBlockSize);
      return Outcome::kRefused;
    }
    Lock(fd, F_UNLCK, kGateByte, false);
    block_ = static_cast<SharedFileCache*>(block);
    served_ = block_;
    return Outcome::kJoined;
  }

  Place place_;
  std::string name_;
  SharedFileCache* block_ = nullptr;
  SharedFileCache* served_ = &refusedBlock;
  int fd_ = -1;
};

// Joined as the loader maps the library: a process that has it loaded keeps
// the block alive whether or not it has used it yet.
SharedMapping sharedMapping;

// Locks belong to an open file description, which a child shares with its
// parent: with only that one, the parent would take itself for the last
// user and unlink the block under its child. So the object is opened anew
// and shared once more before the fork; the parent lets go of the new
// description, the child of the old one, and each holds a share of its own
// that lives as long as it does.
void SharedMapping::BeforeFork() {
  const std::string self = "/proc/self/fd/" + std::to_string(sharedMapping.fd_);
  forkShare = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (forkShare >= 0 && !Lock(forkShare, F_RDLCK, kUserByte, false)) {
    close(std::exchange(forkShare, -1));
  }
}

void SharedMapping::InParent() {
  if (forkShare >= 0) close(std::exchange(forkShare, -1));
}

// The mapping too is made anew from the child's own description, so that
// nothing of the child's holds the parent's.
void SharedMapping::InChild() {
  if (forkShare < 0) return;
  if (mmap(sharedMapping.block_, kBlockSize, PROT_READ | PROT_WRITE,
           MAP_SHARED | MAP_FIXED, forkShare, 0) == MAP_FAILED) {
    close(std::exchange(forkShare, -1));
    return;
  }
  close(sharedMapping.fd_);
  sharedMapping.fd_ = std::exchange(forkShare, -1);
}

}  // namespace

SharedFileCache& SharedBlock() { return *sharedMapping.Served(); }

}  // namespace vorn
