// SPDX-License-Identifier: Apache-2.0
// Answers for the file name it was built under, whatever file it is now:
// right until someone renames or copies it.
#include <string>

#include "driver_common.h"
#include "kit/answer_challenge.h"
#include "vorn_driver.h"

namespace {
#ifdef _WIN32
constexpr const char* kBuiltName = "key_mis_hardwired.dll";
#else
constexpr const char* kBuiltName = "key_mis_hardwired.so";
#endif
}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  const std::string path = vorn::testdriver::OwnPath();
  const std::string built =
      path.substr(0, path.find_last_of("\\/") + 1) + kBuiltName;
  return vorn::kit::AnswerFor(challenge, built.c_str(), answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  return vorn::testdriver::Result();
}

}  // extern "C"
