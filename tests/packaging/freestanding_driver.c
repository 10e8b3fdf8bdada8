// SPDX-License-Identifier: Apache-2.0
/* A driver as an MSVC-style toolchain builds it without MSVC's headers or
 * runtime: freestanding, no entry point, linked against vorn_driver_kit.lib,
 * kernel32 and the C runtime DLL. */
#include "vorn_driver.h"

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value param) {
  (void)param;
  return 0;
}

VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
  if (*errSize >= 1) errBuffer[0] = '\0';
}
