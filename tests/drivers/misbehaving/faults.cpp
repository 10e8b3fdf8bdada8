// SPDX-License-Identifier: Apache-2.0
// Answers the challenge right and faults in its check, as a driver that
// follows a pointer it never set (an address in the first page, never
// mapped, so a sanitizer's null check leaves the fault to the system).
#include "driver_common.h"
#include "vorn_driver.h"

namespace {
int* volatile unset = reinterpret_cast<int*>(64);
}

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  *unset = 1;
  return vorn::testdriver::Result();
}

}  // extern "C"
