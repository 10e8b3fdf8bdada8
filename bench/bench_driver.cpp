// The cheapest driver there can be, so that a request's time is the
// library's and the system's, not the driver's.
#include <cstddef>

#include "vorn_driver.h"

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  return 0;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL ReadHardKey(unsigned char* fileBuffer,
                                                    int fileLength,
                                                    vorn_driver_value,
                                                    int fileId) {
  for (int i = 0; i < fileLength; ++i) {
    fileBuffer[i] = static_cast<unsigned char>(i + fileId);
  }
  return 0;
}

}  // extern "C"
