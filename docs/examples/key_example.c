// SPDX-License-Identifier: Apache-2.0
/* A complete, minimal key driver: a key that is always present, whose
 * identifier is fixed and whose file 0 holds a greeting. Build it as
 * vorndll/key_example.dll and link the static library vorn_driver_kit. */
#include <stdio.h>
#include <string.h>

#include "vorn_driver.h"

/* Holds the reason for the last refused read. ReadHardKey is its only writer, so the text stays
   empty until a read is refused, and GetLastErrStr must be called before the driver is unloaded. */
static char lastError[128];

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL GetHardKeyID(vorn_id_word* pbuf,
                                                     vorn_driver_value param) {
  (void)param;
  /* One word is written; the rest of pbuf stays as the caller left it. */
  pbuf[0] = 0x12345678UL;
  return 0;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value param) {
  (void)param;
  return 0;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL ReadHardKey(unsigned char* fileBuffer,
                                                    int fileLength,
                                                    vorn_driver_value readParam,
                                                    int fileId) {
  static const char greeting[] = "hello from key_example";
  (void)readParam;
  /* sizeof counts the terminator, so lengths 0 to 23 pass and 24 is refused. */
  if (fileId != 0 || fileLength < 0 || fileLength > (int)sizeof greeting) {
    snprintf(lastError, sizeof lastError,
             "key_example: file %d, length %d not on this key", fileId,
             fileLength);
    return 1;
  }
  /* A shorter read is not terminated: length 5 gives just "hello". */
  memcpy(fileBuffer, greeting, (size_t)fileLength);
  return 0;
}

VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
  /* Without room for a terminator nothing is written; a negative size would turn huge in the cast
     below. */
  if (*errSize < 1) return;
  snprintf(errBuffer, (size_t)*errSize, "%s", lastError);
}
