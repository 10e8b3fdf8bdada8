// SPDX-License-Identifier: Apache-2.0
#include <mbstring.h>
#include <windows.h>

#include <cstdlib>

#include "kit_platform/kit_platform.h"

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
  return ModuleFilePathOf(module);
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

void LowerCaseText(char* text) {
  _mbslwr(reinterpret_cast<unsigned char*>(text));
}

}  // namespace vorn::kit
