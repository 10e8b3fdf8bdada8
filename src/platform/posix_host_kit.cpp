#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/host_kit_platform.h"
#include "platform/kit_platform.h"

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

char* ModuleImagePathOf(void* module) {
  char* named = ModuleFilePathOf(module);
  if (named == nullptr) return nullptr;
  // The soname is a link to the versioned file, which the loader mapped.
  char* resolved = realpath(named, nullptr);
  std::free(named);
  return resolved;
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

void* LoadedLibrary() {
  return dlopen(VORN_LIBRARY_SONAME, RTLD_NOW | RTLD_NOLOAD);
}

void ReleaseLoadedLibrary(void* module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace vorn::kit
