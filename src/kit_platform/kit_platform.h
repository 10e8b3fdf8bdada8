// SPDX-License-Identifier: Apache-2.0
// What the driver kit and the host kit ask of the operating system. They
// are linked into drivers and hosts written in C, so this uses no C++
// runtime: C strings, and memory from std::malloc that the caller frees
// with std::free.
#pragma once

namespace vorn::kit {

// The file path of the module that holds `address`, zero-terminated; null
// when the platform reports none or memory runs out.
char* ModulePathOf(const void* address);

// A loaded module's file path as the loader reports it (an HMODULE, a
// dlopen handle), zero-terminated; null when there is none (the program
// itself has none on Linux) or memory runs out.
char* ModuleFilePathOf(void* module);

// Code-page aware lower-casing of a zero-terminated text in place, as the
// library's own.
void LowerCaseText(char* text);

}  // namespace vorn::kit
