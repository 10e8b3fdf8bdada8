// SPDX-License-Identifier: Apache-2.0
// A driver file that the loader refuses. On Windows its DllMain fails the
// attach and leaves a mark that it ran; elsewhere it needs a symbol that no
// module provides, so an eager load fails.
#include "driver_common.h"
#include "vorn_driver.h"

#ifdef _WIN32
#include <windows.h>

#include <fstream>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    std::ofstream(vorn::testdriver::OwnPath() + ".attached") << "attach\n";
    return FALSE;
  }
  return TRUE;
}
#define VORN_NEVER_RESOLVED()
#else
extern "C" void vorn_symbol_no_module_has();
#define VORN_NEVER_RESOLVED() vorn_symbol_no_module_has()
#endif

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  vorn::testdriver::Log("HardDllSupport");
  VORN_NEVER_RESOLVED();
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  vorn::testdriver::Log("CheckHardKey");
  return 0;
}

}  // extern "C"
