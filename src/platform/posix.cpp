// SPDX-License-Identifier: Apache-2.0
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <link.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "platform/posix_elf_image.h"
#include "platform/posix_fd.h"
#include "platform/posix_system_message.h"

// A module is named by its link map. glibc's dlopen handles are link maps,
// so a handle from dlopen and one found from an address are the same kind
// of value, and dlinfo turns either back into the map.

namespace vorn::platform {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::optional<std::string> ExecutablePath() {
  std::string path(256, '\0');
  while (true) {
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// One read, as on Windows: a regular file gives all it has up to the size
// asked, so a second call only to meet the end would cost every request.
bool ReadOnce(int fd, std::string& bytes) {
  ssize_t got = 0;
  do {
    got = ::read(fd, bytes.data(), bytes.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  bytes.resize(static_cast<std::size_t>(got));
  return true;
}

bool FullWrite(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Writers lock the whole file with an open-file-description lock.
bool LockAgainstWriters(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

pthread_mutex_t* Mutex(unsigned char* storage) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}

// Checked on the descriptor it reads, so what is checked is one file.
std::optional<std::string> ImageFault(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  struct stat held {};
  if (fstat(file.get(), &held) != 0) return std::nullopt;
  if (!S_ISREG(held.st_mode)) {
    return std::string("not a regular file (a folder, FIFO or device)");
  }
  return ElfImageFault(file.get(), held.st_size);
}

void MakeRecursive(unsigned char* storage) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (storage) pthread_mutex_t, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

}  // namespace

const Naming& PlatformNaming() {
  static constexpr Naming naming{'/', "/key_*.so", "./vorndll/"};
  return naming;
}

// The shared system runtime keeps nothing per module here.
void StartUpFinished() {}

ModuleHandle ModuleOfAddress(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map),
               RTLD_DL_LINKMAP)) {
    return nullptr;
  }
  return map;
}

std::optional<std::string> ModuleFilePath(ModuleHandle module) {
  if (module == nullptr) return ExecutablePath();
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    return std::nullopt;
  }
  // The program's own map carries no name.
  if (map->l_name == nullptr || map->l_name[0] == '\0') {
    return ExecutablePath();
  }
  return std::string(map->l_name);
}

std::size_t ModuleFilePathInto(ModuleHandle module, char* out,
                               std::size_t capacity) {
  link_map* map = nullptr;
  const bool named =
      module != nullptr && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 &&
      map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0';
  if (!named) {
    // The program itself: rare enough to take the allocating way.
    auto path = ModuleFilePath(module);
    if (!path || path->size() >= capacity) return 0;
    std::memcpy(out, path->c_str(), path->size() + 1);
    return path->size();
  }
  const std::size_t length = std::strlen(map->l_name);
  if (length >= capacity) return 0;
  std::memcpy(out, map->l_name, length + 1);
  return length;
}

std::size_t LastSeparator(const std::string& path) { return path.rfind('/'); }

// Byte for byte, as the file system tells names apart: "key_A.so" and
// "key_a.so" are two drivers.
bool NamesEqual(const std::string& a, const std::string& b) { return a == b; }

void LowerCase(std::string& text) {
  for (char& c : text) c = Lower(c);
}

bool FitsDriverPattern(const std::string& name, const std::string& glob) {
  return fnmatch(glob.c_str(), name.c_str(), 0) == 0;
}

std::vector<std::string> ListMatches(const std::string& pattern) {
  std::vector<std::string> names;
  std::size_t cut = pattern.rfind('/');
  std::string folder = cut == std::string::npos ? "."
                       : cut == 0               ? "/"
                                                : pattern.substr(0, cut);
  std::string glob =
      cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (FitsDriverPattern(entry->d_name, glob)) names.emplace_back(name);
  }
  return names;
}

// Readers shut each other out with flock, writers with a record lock: the
// two kinds never meet on a local file, so a reader does not hold off a
// writer, and a reader needs no write access. Both die with the process.
// Opens do not block and follow no link, so a FIFO in the file's place
// cannot stall requests, nor a link show another file's bytes.
Result<std::string> ReadExcludingReaders(const Location& given,
                                         std::size_t maxBytes) {
  const std::string& path = given.Bytes();
  Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return LastFailure();
  std::string bytes(maxBytes, '\0');
  if (!IsRegularFile(file.get()) || flock(file.get(), LOCK_EX | LOCK_NB) != 0 ||
      !ReadOnce(file.get(), bytes) || !file.Close()) {
    return LastFailure();
  }
  return bytes;
}

// A link, a FIFO, a device or a file of more than one name in the file's
// place is refused before anything is cut: another user may have planted
// it in a folder both can write to.
Result<> WriteExcludingWriters(const Location& given, std::string_view bytes) {
  const std::string& path = given.Bytes();
  Fd file(::open(path.c_str(),
                 O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                 0644));
  // Cut only once the file is ours: a refused writer leaves it intact.
  if (file.get() < 0 || !IsRegularFile(file.get(), true) ||
      !LockAgainstWriters(file.get()) || ftruncate(file.get(), 0) != 0 ||
      !FullWrite(file.get(), bytes) || !file.Close()) {
    return LastFailure();
  }
  return Done{};
}

LoadedModule::LoadedModule(const std::string& path) {
  // dlopen would wait forever on a FIFO named like a driver, and fault in
  // the host on a file cut short. A file that is not there is left to
  // dlopen, which says so in its own words. stat first: opening a device
  // may already act on it.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) {
      loadError_ = path + ": not a regular file (a folder, FIFO or device)";
      return;
    }
    if (auto fault = ImageFault(path)) {
      loadError_ = path + ": " + *fault;
      return;
    }
  }
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = dlerror();
    loadError_ = reason ? reason : "cannot load " + path;
  }
}

// secure_getenv answers nothing in a process of raised privilege.
std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = secure_getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// A location is the name's own bytes.
std::optional<std::string> EnvironmentLocation(const char* name) {
  return EnvironmentValue(name);
}

LoadedModule::~LoadedModule() {
  if (handle_) dlclose(handle_);
}

LoadedModule::AnyFunction LoadedModule::FindSymbol(const char* name) const {
  if (!handle_) return nullptr;
  void* entry = dlsym(handle_, name);
  // dlsym also searches the module's dependencies; only its own exports
  // count, as on Windows.
  if (!entry || ModuleOfAddress(entry) != handle_) return nullptr;
  return reinterpret_cast<AnyFunction>(entry);
}

static_assert(sizeof(pthread_mutex_t) <= 64);
static_assert(alignof(pthread_mutex_t) <= alignof(void*));

RecursiveLock::RecursiveLock() { MakeRecursive(storage_); }
RecursiveLock::~RecursiveLock() { pthread_mutex_destroy(Mutex(storage_)); }
void RecursiveLock::lock() { pthread_mutex_lock(Mutex(storage_)); }
void RecursiveLock::unlock() { pthread_mutex_unlock(Mutex(storage_)); }
// The forking thread's copy has another thread id: a mutex it held cannot
// be released there, only made again.
void RecursiveLock::Renew() { MakeRecursive(storage_); }

}  // namespace vorn::platform
