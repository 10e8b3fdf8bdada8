// SPDX-License-Identifier: Apache-2.0
// Gives back what the static C++ runtime keeps when a module is unloaded.
// Measured with the win32-threads MinGW-w64 GCC 12 of Debian 12
// (12-win32: libgcc and libstdc++ linked statically) under wine-8.0; check
// it again with any other runtime (`image_load_*`, `reliability_endurance*`
// and `image_library_cycles*` count the handles and memory).
#include <windows.h>

#include "platform/platform.h"

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// The static C++ runtime makes two mutexes while a module starts (the
// unwinder's frame list and the exception pool), each a semaphore that
// nothing closes and a pool that nothing frees. The library and its drivers
// are loaded and unloaded once per request, so each load would cost the
// host a handle and 19 KB. Semaphores are made through this import slot;
// the runtime's ones, made during start-up, are noted and closed with the
// module. One made later (the first guarded function-local static makes
// one) is not noted, so the library keeps no such static. The slot's name is
// the 32-bit one: the 64-bit runtime was measured to leave no semaphore
// behind, so there the system's slot stays and only the pool is freed.
using CreateSemaphoreFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG,
                                                LONG, LPCWSTR);
constexpr int kRuntimeSemaphoresMax = 8;
HANDLE runtimeSemaphores[kRuntimeSemaphoresMax];
int runtimeSemaphoreCount = 0;
bool startingUp = true;

HANDLE WINAPI NotingCreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes,
                                     LONG initial, LONG maximum, LPCWSTR name) {
  auto create = reinterpret_cast<CreateSemaphoreFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                             "CreateSemaphoreW")));
  HANDLE made = create(attributes, initial, maximum, name);
  // The runtime's mutexes: no name, no attributes, 0 of 65535.
  const bool runtimeMutex =
      !attributes && !name && initial == 0 && maximum == 65535;
  if (made && runtimeMutex && startingUp &&
      runtimeSemaphoreCount < kRuntimeSemaphoresMax) {
    runtimeSemaphores[runtimeSemaphoreCount++] = made;
  }
  return made;
}

struct RuntimeRelease {
  ~RuntimeRelease() {
    __gnu_cxx::__freeres();
    for (int i = 0; i < runtimeSemaphoreCount; ++i) {
      CloseHandle(runtimeSemaphores[i]);
    }
  }
};
RuntimeRelease runtimeRelease;

}  // namespace

extern "C" void* importCreateSemaphoreW __asm__("__imp__CreateSemaphoreW@16");
void* importCreateSemaphoreW = reinterpret_cast<void*>(&NotingCreateSemaphoreW);

namespace vorn::platform {
void StartUpFinished() { startingUp = false; }
}  // namespace vorn::platform
