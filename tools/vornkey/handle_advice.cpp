// SPDX-License-Identifier: Apache-2.0
#include "handle_advice.h"

#include <algorithm>

#include "module_symbols.h"

namespace vornkey {

namespace {

bool Imports(const ModuleSymbols& symbols, const char* function) {
  return std::find(symbols.importedFunctions.begin(),
                   symbols.importedFunctions.end(),
                   function) != symbols.importedFunctions.end();
}

}  // namespace

// The static C++ runtime's mutexes are semaphores (ReleaseSemaphore), made
// through the CreateSemaphoreW slot that the C++ kit takes over to close
// them with the module; a driver importing both carries the runtime
// without that release.
std::string HandleLeakAdvice(const std::string& driverPath) {
  const ModuleSymbols symbols = ReadModuleSymbols(driverPath);
  if (Imports(symbols, "ReleaseSemaphore") &&
      Imports(symbols, "CreateSemaphoreW")) {
    return "it carries the static C++ runtime (the unwinder, pulled in by "
           "any C++ or -fexceptions code, or libstdc++), which makes "
           "semaphores and an exception pool (some 18 KiB) as each load "
           "starts and never gives them back: link vorn_cxx_driver_kit "
           "instead of vorn_driver_kit (with g++, -static-libgcc and "
           "-static-libstdc++, as the driver guide's C++ line), which "
           "releases them with your driver";
  }
  return "close every handle you open before your module is unloaded";
}

}  // namespace vornkey
