// SPDX-License-Identifier: Apache-2.0
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit_platform/host_kit_platform.h"
#include "kit_platform/kit_platform.h"

namespace vorn::kit {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// Closes with its owner; no C++ runtime is needed for it.
struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

bool ReadAll(int fd, FileSink sink, void* context) {
  auto* chunk = static_cast<unsigned char*>(std::malloc(kChunk));
  if (chunk == nullptr) return false;
  bool whole = false;
  for (;;) {
    const ssize_t count = read(fd, chunk, kChunk);
    if (count < 0) break;
    if (count == 0) {
      whole = true;
      break;
    }
    sink(context, chunk, static_cast<std::size_t>(count));
  }
  std::free(chunk);
  return whole;
}

// A mapping of /proc/self/maps: its file's device and inode as the
// kernel holds them, and the path it last knew the file by (malloc'd).
struct Mapping {
  unsigned major;
  unsigned minor;
  ino_t inode;
  char* path;
};

bool ParseMapping(char* line, std::uintptr_t address, Mapping& found) {
  unsigned long start = 0;
  unsigned long end = 0;
  unsigned long inode = 0;
  int pathAt = 0;
  if (std::sscanf(line, "%lx-%lx %*s %*s %x:%x %lu %n", &start, &end,
                  &found.major, &found.minor, &inode, &pathAt) < 5 ||
      address < start || address >= end || inode == 0 || pathAt == 0) {
    return false;
  }
  char* path = line + pathAt;
  path[std::strcspn(path, "\n")] = '\0';
  // A file deleted or renamed over since it was mapped is named so.
  if (path[0] != '/') return false;
  found.inode = static_cast<ino_t>(inode);
  const std::size_t size = std::strlen(path) + 1;
  found.path = static_cast<char*>(std::malloc(size));
  if (found.path == nullptr) return false;
  std::memcpy(found.path, path, size);
  return true;
}

bool FindMapping(std::uintptr_t address, Mapping& found) {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  char* line = nullptr;
  std::size_t capacity = 0;
  bool hit = false;
  while (!hit && getline(&line, &capacity, maps) > 0) {
    hit = ParseMapping(line, address, found);
  }
  std::free(line);
  std::fclose(maps);
  return hit;
}

}  // namespace

ExportedFunction OwnExport(void* module, const char* name) {
  void* entry = dlsym(module, name);
  Dl_info info{};
  link_map* owner = nullptr;
  // dlsym also finds what the module's dependencies export.
  if (entry == nullptr ||
      !dladdr1(entry, &info, reinterpret_cast<void**>(&owner),
               RTLD_DL_LINKMAP) ||
      owner != module) {
    return nullptr;
  }
  return reinterpret_cast<ExportedFunction>(entry);
}

bool ReadRegularFile(const char* path, FileSink sink, void* context) {
  // Non-blocking, so a FIFO put in the file's place cannot hold the host.
  const OpenFile file{
      open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  struct stat status {};
  if (file.fd < 0 || fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  return ReadAll(file.fd, sink, context);
}

bool ReadModuleImage(void* module, FileSink sink, void* context) {
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    return false;
  }
  // The dynamic section lies in a mapping of the module's file.
  Mapping mapping{};
  if (!FindMapping(reinterpret_cast<std::uintptr_t>(map->l_ld), mapping)) {
    return false;
  }
  const OpenFile file{open(
      mapping.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  std::free(mapping.path);
  struct stat status {};
  if (file.fd < 0 || fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      major(status.st_dev) != mapping.major ||
      minor(status.st_dev) != mapping.minor || status.st_ino != mapping.inode) {
    return false;
  }
  return ReadAll(file.fd, sink, context);
}

void* LoadedLibrary() {
  return dlopen(VORN_LIBRARY_SONAME, RTLD_NOW | RTLD_NOLOAD);
}

void ReleaseLoadedLibrary(void* module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace vorn::kit
