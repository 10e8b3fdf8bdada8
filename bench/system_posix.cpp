// SPDX-License-Identifier: Apache-2.0
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <link.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/driver_list.h"
#include "harness.h"
#include "system.h"

namespace vorn::bench::sys {

namespace {
constexpr std::size_t kRememberedMax = vorn::kRememberedNameMax;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
}  // namespace

std::string ProgramDir() {
  // The link names the running binary whatever the current directory is: "/opt/b/bench" gives
  // "/opt/b/".
  std::string path = std::filesystem::read_symlink("/proc/self/exe").string();
  return path.substr(0, path.find_last_of('/') + 1);
}

std::string TempRoot() {
  return std::filesystem::temp_directory_path().string() + "/";
}

void CopyBinary(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to,
                             std::filesystem::copy_options::overwrite_existing);
}

bool ReadRemembered(const std::string& path, Steps steps) {
  const int noLink = steps == Steps::kSafe ? O_NOFOLLOW : 0;
  int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | noLink);
  if (file < 0) return false;
  struct stat status {};
  const bool plain = steps == Steps::kPlain ||
                     (fstat(file, &status) == 0 && S_ISREG(status.st_mode));
  char bytes[kRememberedMax];
  const bool read = plain && flock(file, LOCK_EX | LOCK_NB) == 0 &&
                    ::read(file, bytes, sizeof bytes) > 0;
  close(file);
  return read;
}

int SearchDrivers(const std::string& pattern) {
  const std::size_t cut = pattern.find_last_of('/');
  const std::string folder = pattern.substr(0, cut);
  const char* namePattern = pattern.c_str() + cut + 1;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return 0;
  int count = 0;
  while (dirent* entry = readdir(dir.get())) {
    if (fnmatch(namePattern, entry->d_name, 0) == 0) ++count;
  }
  return count;
}

// stat, as the library checks: opening a device may already act on it;
// then the headers, which the library reads to refuse a file cut short.
bool IsPlainDriverFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ReadDriverHeaders(path);
}

bool ReadDriverHeaders(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return false;
  struct stat status {};
  Elf64_Ehdr header{};
  bool read =
      fstat(file, &status) == 0 && pread(file, &header, sizeof header, 0) ==
                                       static_cast<ssize_t>(sizeof header);
  if (read) {
    const std::size_t size =
        static_cast<std::size_t>(header.e_phnum) * header.e_phentsize;
    std::unique_ptr<char[]> table(new char[size > 0 ? size : 1]);
    read = pread(file, table.get(), size, static_cast<off_t>(header.e_phoff)) ==
           static_cast<ssize_t>(size);
  }
  close(file);
  return read;
}

// dlopen takes no search flags: a path with a slash is loaded as named.
void* OpenModule(const std::string& path, Steps) {
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindExport(void* module, const char* name) { return dlsym(module, name); }

std::size_t ModulePath(void* module, char* out, std::size_t capacity) {
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return 0;
  const std::size_t length = std::strlen(map->l_name);
  // Equal is already too long, as the terminator is copied too: 10 characters need a capacity of
  // 11.
  if (length >= capacity) return 0;
  std::memcpy(out, map->l_name, length + 1);
  return length;
}

void CloseModule(void* module) { dlclose(module); }

MemoryFigures Memory() {
  MemoryFigures figures;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long size = 0, resident = 0, shared = 0;
    if (std::fscanf(statm, "%lu %lu %lu", &size, &resident, &shared) == 3) {
      // statm counts pages: 500 resident and 300 shared at 4096 bytes give 819200. If it cannot be
      // read, the figure stays 0.
      figures.privateBytes =
          (resident - shared) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    }
    std::fclose(statm);
  }
  figures.heapBytes = mallinfo2().uordblks;
  return figures;
}

const char* PrivateBytesName() { return "resident - shared (statm)"; }
const char* HeapBytesName() { return "malloc in use (mallinfo2)"; }

}  // namespace vorn::bench::sys

namespace vorn::bench {
// A monotonic clock is not set back when the wall clock is changed; only differences between two
// readings mean anything.
double NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e9 +
         static_cast<double>(now.tv_nsec);
}
}  // namespace vorn::bench
