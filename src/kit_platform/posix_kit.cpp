// SPDX-License-Identifier: Apache-2.0
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

#include "kit_platform/kit_platform.h"

namespace vorn::kit {

namespace {

char* CopyOf(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

char* ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return nullptr;
  }
  return CopyOf(info.dli_fname);
}

char* ModuleFilePathOf(void* module) {
  link_map* map = nullptr;
  // The program's own map carries no name, and the program is no library.
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      map->l_name == nullptr || map->l_name[0] == '\0') {
    return nullptr;
  }
  return CopyOf(map->l_name);
}

void LowerCaseText(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'A' && *text <= 'Z') {
      *text = static_cast<char>(*text - 'A' + 'a');
    }
  }
}

}  // namespace vorn::kit
