#include <windows.h>

#include <cstdlib>

#include "platform/host_kit_platform.h"

namespace vorn::kit {

namespace {
// Long-path limit of the platform; a path that does not fit is not used.
constexpr DWORD kMaxPath = 32768;
}  // namespace

ExportedFunction OwnExport(void* module, const char* name) {
  return reinterpret_cast<ExportedFunction>(reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), name)));
}

char* ModuleFilePathOf(void* module) {
  for (DWORD capacity = MAX_PATH; capacity <= kMaxPath; capacity *= 2) {
    auto* path = static_cast<char*>(std::malloc(capacity));
    if (path == nullptr) return nullptr;
    const DWORD length =
        GetModuleFileNameA(static_cast<HMODULE>(module), path, capacity);
    if (length != 0 && length < capacity) return path;
    std::free(path);
    if (length == 0) return nullptr;
  }
  return nullptr;
}

}  // namespace vorn::kit
