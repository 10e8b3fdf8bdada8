// What the host kit asks of the operating system about a module the host
// loaded. Linked into hosts written in C, so it uses no C++ runtime, as the
// driver kit's platform code.
#pragma once

namespace vorn::kit {

using ExportedFunction = void (*)();

// An export of the module itself (an HMODULE, a dlopen handle), not one of
// a module it depends on; null when it has none.
ExportedFunction OwnExport(void* module, const char* name);

// The module's file path as the loader reports it, zero-terminated, in
// memory the caller frees with std::free; null when there is none (the
// program itself has none on Linux) or memory runs out.
char* ModuleFilePathOf(void* module);

}  // namespace vorn::kit
