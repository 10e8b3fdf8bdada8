// SPDX-License-Identifier: Apache-2.0
// Takes its time in every operation, as a driver that waits for a device
// would; otherwise it serves like the steerable test driver.
#include <algorithm>
#include <string>

#include "driver_common.h"
#include "vorn_driver.h"

using namespace vorn::testdriver;

namespace {
// Check and read both go through SlowResult, which sleeps 200 ms between two log lines and only
// then asks Result what to return. The challenge and the error text are answered without that
// pause.
constexpr int kPauseMs = 200;

// The two lines bracket the pause, so calls that overlap show in the log as a second begin before
// the first end.
int SlowResult(const std::string& event) {
  Log(event + " begin");
  Pause(kPauseMs);
  Log(event + " end");
  return Result();
}
}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  Log("HardDllSupport");
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  return SlowResult("CheckHardKey");
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL ReadHardKey(unsigned char* fileBuffer,
                                                    int fileLength,
                                                    vorn_driver_value, int) {
  std::string bytes = Setting("bytes");
  // The fallback also keeps the modulo below from dividing by zero.
  if (bytes.empty()) bytes = "slow";
  const int result = SlowResult("ReadHardKey");
  for (int i = 0; i < fileLength; ++i) {
    fileBuffer[i] = static_cast<unsigned char>(
        bytes[static_cast<std::size_t>(i) % bytes.size()]);
  }
  return result;
}

VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
  Log("GetLastErrStr");
  std::string text = Setting("text");
  if (*errSize < 1) return;
  // One byte is kept for the terminator: with *errSize 5, a longer text is cut to 4 characters and
  // the zero goes to index 4.
  text.resize(std::min(text.size(), static_cast<std::size_t>(*errSize - 1)));
  text.copy(errBuffer, text.size());
  errBuffer[text.size()] = '\0';
}

}  // extern "C"
