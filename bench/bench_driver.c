// SPDX-License-Identifier: Apache-2.0
/* The cheapest driver there can be, so that a request's time is the
 * library's and the system's, not the driver's: C on the kit, so it starts
 * as a plain C module. */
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

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL ReadHardKey(unsigned char* fileBuffer,
                                                    int fileLength,
                                                    vorn_driver_value readParam,
                                                    int fileId) {
  int i;
  (void)readParam;
  for (i = 0; i < fileLength; ++i) {
    fileBuffer[i] = (unsigned char)(i + fileId);
  }
  return 0;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL GetHardKeyID(vorn_id_word* pbuf,
                                                     vorn_driver_value param) {
  (void)param;
  pbuf[0] = 1;
  return 0;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL WriteHardKey(vorn_driver_value a,
                                                     vorn_driver_value b,
                                                     vorn_driver_value c,
                                                     vorn_driver_value d) {
  (void)a;
  (void)b;
  (void)c;
  (void)d;
  return 0;
}
