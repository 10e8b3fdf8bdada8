#include <dlfcn.h>
#include <link.h>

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

}  // namespace vorn::kit
