// What the host kit alone asks of the operating system about a module the
// host loaded; like the driver kit's platform code, it uses no C++ runtime.
#pragma once

namespace vorn::kit {

using ExportedFunction = void (*)();

// An export of the module itself (an HMODULE, a dlopen handle), not one of
// a module it depends on; null when it has none.
ExportedFunction OwnExport(void* module, const char* name);

}  // namespace vorn::kit
