// SPDX-License-Identifier: Apache-2.0
/* A driver that needs its vendor's DLL: it checks the key with the code
 * that DLL gives, so it serves only when the loader found the copy beside
 * it. */
#include "vorn_driver.h"

int VendorCode(void);

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value param) {
  (void)param;
  return VendorCode();
}
