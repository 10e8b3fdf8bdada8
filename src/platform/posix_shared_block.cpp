// The block in POSIX shared memory, one per user and per library file: the
// processes that load the same file share it, as with a shared section of
// a Windows image, and a copy of the library elsewhere has its own.
//
// Two record locks on the object order joining and leaving. The gate is
// held while a process joins (checks, fills when it is the only user, maps)
// or leaves; every mapping process holds a share of the user lock. A leaver
// that can take the user lock whole is the last one and unlinks the name,
// under the gate, so a joiner that opened the old object before the unlink
// sees that the name has moved on and starts again. The flags are written
// in one write that also sizes the object, and only under the gate, so no
// joiner meets a half-made block. Locks die with their process, so a block
// whose users all died is found alone and made fresh.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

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

// Named after the library's file as it was when loaded, so a new file in
// the place of an old one never meets the old one's block.
std::optional<std::string> BlockName() {
  auto path = platform::ModuleFilePath(platform::LibraryModule());
  struct stat file {};
  if (!path || stat(path->c_str(), &file) != 0) return std::nullopt;
  char name[128];
  std::snprintf(
      name, sizeof name, "/vornmanage-cache-%u-%llx-%llx-%llx",
      static_cast<unsigned>(geteuid()),
      static_cast<unsigned long long>(file.st_dev),
      static_cast<unsigned long long>(file.st_ino),
      static_cast<unsigned long long>(file.st_mtim.tv_sec) * 1000000000ull +
          static_cast<unsigned long long>(file.st_mtim.tv_nsec));
  return std::string(name);
}

// Ours alone: a block someone else planted or can write is not used.
bool Trusted(int fd) {
  struct stat object {};
  return fstat(fd, &object) == 0 && S_ISREG(object.st_mode) &&
         object.st_uid == geteuid() && (object.st_mode & 077) == 0;
}

bool StillNamed(const std::string& name, int fd) {
  int named = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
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

std::optional<off_t> Size(int fd) {
  struct stat object {};
  if (fstat(fd, &object) != 0) return std::nullopt;
  return object.st_size;
}

class SharedMapping {
 public:
  SharedMapping() {
    auto name = BlockName();
    if (!name) return;
    name_ = std::move(*name);
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (Join() != Outcome::kMoved) return;
    }
  }

  ~SharedMapping() {
    if (!block_) return;
    // A forked child shares our locks; only the joiner may leave for them.
    if (getpid() == joiner_ && Lock(fd_, F_WRLCK, kGateByte, true) &&
        Lock(fd_, F_WRLCK, kUserByte, false) && StillNamed(name_, fd_)) {
      shm_unlink(name_.c_str());
    }
    munmap(std::exchange(block_, nullptr), kBlockSize);
    close(fd_);
  }

  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;

  SharedFileCache* Block() const { return block_; }

 private:
  enum class Outcome { kJoined, kMoved, kRefused };

  Outcome Join() {
    int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Outcome::kRefused;
    Outcome outcome = JoinOpened(fd);
    if (outcome == Outcome::kJoined) {
      fd_ = fd;
      joiner_ = getpid();
    } else {
      close(fd);
    }
    return outcome;
  }

  Outcome JoinOpened(int fd) {
    if (!Trusted(fd) || !Lock(fd, F_WRLCK, kGateByte, true)) {
      return Outcome::kRefused;
    }
    if (!StillNamed(name_, fd)) return Outcome::kMoved;
    auto size = Size(fd);
    if (size != 0 && size != static_cast<off_t>(kBlockSize)) {
      return Outcome::kRefused;
    }
    // Nobody holding a share means its users died without leaving: the
    // block dies with them, as if they had, and is made anew.
    bool alone = Lock(fd, F_WRLCK, kUserByte, false);
    if (alone ? !Fill(fd) : size == 0) return Outcome::kRefused;
    void* block =
        mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block == MAP_FAILED) return Outcome::kRefused;
    if (!Lock(fd, F_RDLCK, kUserByte, false)) {
      munmap(block, kBlockSize);
      return Outcome::kRefused;
    }
    Lock(fd, F_UNLCK, kGateByte, false);
    block_ = static_cast<SharedFileCache*>(block);
    return Outcome::kJoined;
  }

  std::string name_;
  SharedFileCache* block_ = nullptr;
  int fd_ = -1;
  pid_t joiner_ = 0;
};

// Joined as the loader maps the library: a process that has it loaded keeps
// the block alive whether or not it has used it yet.
const SharedMapping sharedMapping;

}  // namespace

SharedFileCache& SharedBlock() {
  if (SharedFileCache* block = sharedMapping.Block()) return *block;
  // Without a block of our own, a scratch block of the calling thread made
  // fresh at every use: whatever is stored is never served.
  thread_local SharedFileCache scratch;
  for (std::int32_t& flag : scratch.keyNeeded) flag = 1;
  return scratch;
}

}  // namespace vorn
