#include <mbstring.h>
#include <windows.h>

#include <cstdlib>

#include "platform/kit_platform.h"

namespace vorn::kit {

namespace {
// Long-path limit of the platform; a path that does not fit is not used.
constexpr DWORD kMaxPath = 32768;
}  // namespace

char* ModulePathOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<const char*>(address), &module)) {
    return nullptr;
  }
  for (DWORD capacity = MAX_PATH; capacity <= kMaxPath; capacity *= 2) {
    auto* path = static_cast<char*>(std::malloc(capacity));
    if (path == nullptr) return nullptr;
    DWORD length = GetModuleFileNameA(module, path, capacity);
    if (length == 0) {
      std::free(path);
      return nullptr;
    }
    if (length < capacity) return path;
    std::free(path);
  }
  return nullptr;
}

void LowerCaseText(char* text) {
  _mbslwr(reinterpret_cast<unsigned char*>(text));
}

}  // namespace vorn::kit
