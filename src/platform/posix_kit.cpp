#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "platform/kit_platform.h"

namespace vorn::kit {

char* ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return nullptr;
  }
  const std::size_t size = std::strlen(info.dli_fname) + 1;
  auto* path = static_cast<char*>(std::malloc(size));
  if (path != nullptr) std::memcpy(path, info.dli_fname, size);
  return path;
}

void LowerCaseText(char* text) {
  for (; *text != '\0'; ++text) {
    // Only ASCII capitals change; bytes of multi-byte characters stay as they are.
    if (*text >= 'A' && *text <= 'Z') {
      *text = static_cast<char>(*text - 'A' + 'a');
    }
  }
}

}  // namespace vorn::kit
