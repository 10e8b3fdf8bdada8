#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

#include "platform/host_kit_platform.h"

namespace vorn::kit {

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

char* ModuleFilePathOf(void* module) {
  link_map* map = nullptr;
  // The program's own map carries no name, and the program is no library.
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
      map->l_name == nullptr || map->l_name[0] == '\0') {
    return nullptr;
  }
  const std::size_t size = std::strlen(map->l_name) + 1;
  auto* path = static_cast<char*>(std::malloc(size));
  if (path != nullptr) std::memcpy(path, map->l_name, size);
  return path;
}

}  // namespace vorn::kit
