// SPDX-License-Identifier: Apache-2.0
/* A driver that leaves the challenge to its vendor's helper library, where
 * the driver kit was linked instead of into the driver. */
#include "vorn_driver.h"

int VORN_DRIVER_CALL VendorAnswer(int challenge, char* answer, int* answerSize);

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VendorAnswer(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value param) {
  (void)param;
  return 0;
}
