// SPDX-License-Identifier: Apache-2.0
/* The least a driver can be: the challenge answered by the kit. A cycle of
 * a driver under test is timed against a cycle of this one. */
#include "vorn_driver.h"

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}
