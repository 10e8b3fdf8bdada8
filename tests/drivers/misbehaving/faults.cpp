// Answers the challenge right and faults in its check, as a driver that
// follows a pointer it never set.
#include "driver_common.h"
#include "vorn_driver.h"

namespace {
int* volatile unset = nullptr;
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
