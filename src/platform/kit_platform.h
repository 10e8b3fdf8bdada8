// What the driver kit asks of the operating system. It is linked into
// drivers written in C, so it uses no C++ runtime: C strings, and memory
// from std::malloc that the caller frees with std::free.
#pragma once

namespace vorn::kit {

// The file path of the module that holds `address`, zero-terminated; null
// when the platform reports none or memory runs out.
char* ModulePathOf(const void* address);

// Code-page aware lower-casing of a zero-terminated text in place, as the
// library's own.
void LowerCaseText(char* text);

}  // namespace vorn::kit
