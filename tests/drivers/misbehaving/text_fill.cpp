// SPDX-License-Identifier: Apache-2.0
// Fails its check and fills the whole 1024-byte text buffer with no
// terminator: the library must read its text only up to the buffer's end.
// Built with VORN_MIS_TEXT_PAST_END it writes on past the buffer's end.
#include <cstring>
#include <string>

#include "driver_common.h"
#include "vorn_driver.h"

using namespace vorn::testdriver;

namespace {
#ifdef VORN_MIS_TEXT_PAST_END
constexpr std::size_t kFill = VORN_DRIVER_TEXT_SIZE + 32;
#else
constexpr std::size_t kFill = VORN_DRIVER_TEXT_SIZE;
#endif
}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  Log("HardDllSupport");
  *answerSize = RightAnswer(challenge, answer) + 1;
  return 0;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  Log("CheckHardKey");
  return Result();
}

VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
  Log("GetLastErrStr " + std::to_string(*errSize));
  std::memset(errBuffer, 't', kFill);
}

}  // extern "C"
