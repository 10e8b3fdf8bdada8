// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include "platform/platform.h"

namespace {
// The instance handle the loader gives us: our own file under any name.
HINSTANCE libraryModule = nullptr;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    libraryModule = instance;
    vorn::platform::StartUpFinished();
  }
  return TRUE;
}

namespace vorn::platform {
ModuleHandle LibraryModule() { return libraryModule; }

// The loader reports a full path whatever the host gave it.
std::optional<std::string> LibraryLocation() {
  return ModuleLocation(LibraryModule());
}

// A Windows process is never forked.
void KeepAcrossFork(RecursiveLock&) {}
}  // namespace vorn::platform
