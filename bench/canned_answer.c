// SPDX-License-Identifier: Apache-2.0
/* The floor of a kit driver's load: the kit's entry without its proof code,
 * so what is left is the driver itself. It writes a canned answer of a
 * typical proof's length, as the kit would write its proof. */
#include "vorn_driver.h"

enum { kCannedLength = 161 };

int VornAnswerChallenge(int challenge, char* answer, int* answerSize) {
  int i;
  (void)challenge;
  if (answer == 0 || answerSize == 0 || *answerSize < kCannedLength + 1) {
    return 0;
  }
  for (i = 0; i < kCannedLength; ++i) answer[i] = "0123456789abcdef"[i & 15];
  answer[kCannedLength] = '\0';
  *answerSize = kCannedLength + 1;
  return 1;
}
