// SPDX-License-Identifier: Apache-2.0
// Load and unload go to the log, as every test driver writes them; a
// driver with a start of its own leaves this file out.
#include "driver_common.h"

#ifdef _WIN32
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) vorn::testdriver::Log("load");
  if (reason == DLL_PROCESS_DETACH) vorn::testdriver::Log("unload");
  return TRUE;
}
#else
__attribute__((constructor)) static void OnLoad() {
  vorn::testdriver::Log("load");
}
__attribute__((destructor)) static void OnUnload() {
  vorn::testdriver::Log("unload");
}
#endif
