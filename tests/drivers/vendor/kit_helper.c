// SPDX-License-Identifier: Apache-2.0
/* A vendor's helper library that holds the driver kit and answers the
 * challenge for the driver that calls it: the kit makes the answer for the
 * module it is linked into, so the answer is for the helper's path. */
#include "vorn_driver.h"

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL VendorAnswer(int challenge,
                                                     char* answer,
                                                     int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}
