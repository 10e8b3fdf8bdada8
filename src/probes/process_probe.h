// SPDX-License-Identifier: Apache-2.0
// What a program can see of its own process: the figures a module that
// leaks moves, and where the loader looks for a module's imports.
#pragma once

#include <string>
#include <vector>

namespace vorn::platform {

struct ProcessFigures {
  long long handles = 0;       // open handles (Linux: descriptors)
  long long privateBytes = 0;  // private memory in use
};
ProcessFigures MeasureProcess();
std::string Describe(const ProcessFigures& figures);

// The slot a new thread-local variable would get now; a leaked slot moves it.
unsigned long NextLocalSlot();

// The ids of the process's threads, sorted.
std::vector<unsigned long> ThreadIds();

// Whether the process still has the module of this file loaded.
bool ModuleLoaded(const std::string& location);

// The running program's own file.
std::string ProgramPath();

// Folders whose modules count as the system's own, separator included.
std::vector<std::string> SystemLibraryFolders();
// Further folders the loader searches for a module's imports (PATH,
// LD_LIBRARY_PATH), separator included, in its order.
std::vector<std::string> LibrarySearchFolders();
// Whether this name is served by the system whatever the folders hold
// (Windows' API sets).
bool IsSystemModuleName(const std::string& name);

}  // namespace vorn::platform
