#include <windows.h>

#include "platform/host_kit_platform.h"

namespace vorn::kit {

ExportedFunction OwnExport(void* module, const char* name) {
  return reinterpret_cast<ExportedFunction>(reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), name)));
}

}  // namespace vorn::kit
