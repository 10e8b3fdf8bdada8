// SPDX-License-Identifier: Apache-2.0
/* A host as an MSVC-style toolchain builds it without MSVC's headers or
 * runtime: freestanding, its own entry point, kernel32 and the C runtime
 * DLL besides the library. Linked with the linker's defaults against
 * VornManage.lib and vorn_host_kit.lib. */
#include "vorn_host_kit.h"
#include "vornmanage.h"

__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes,
                                              unsigned long count,
                                              unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static void Say(const char* text, unsigned long length) {
  unsigned long written = 0;
  WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

void __cdecl HostEntry(void) {
  int size = 0;
  GetLastErrStr(0, &size);
  int ok = size == 1 && ManageReset() == 1;
  if (ok) Say("msvc-style host: ok\n", 20);
  if (VornLibraryIsGenuine(GetModuleHandleA("VornManage.dll"), 31337) &&
      !VornLibraryIsGenuine(GetModuleHandleA("kernel32.dll"), 31337)) {
    Say("msvc-style host: genuine library\n", 33);
  } else {
    ok = 0;
  }
  ExitProcess(ok ? 0 : 1);
}
