// SPDX-License-Identifier: Apache-2.0
// A module that exports ManagerSupport but is not the library: each build
// answers in one of the ways an impostor might, the last with the genuine
// answer for its own path, as anyone who has the handshake settings can.
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "vorn_host_kit.h"
#include "vornmanage.h"

namespace {

enum Mode {
  kWrongText = 1,
  kOtherPath,
  kOtherNumber,
  kLonger,
  kShortSize,
  kOwnAnswer
};
constexpr int kMode = VORN_IMPOSTOR_MODE;

std::string OwnPath() {
  auto self = vorn::platform::ModuleOfAddress(
      reinterpret_cast<const void*>(&ManagerSupport));
  return vorn::platform::ModuleFilePath(self).value_or("");
}

// The genuine library's answer for a path and number, without terminator.
std::string GenuineAnswer(const std::string& path, int number) {
  char answer[512] = {};
  int size = sizeof answer;
  VornExpectedSupport(path.c_str(), number, answer, &size);
  return answer;
}

}  // namespace

extern "C" VORN_API void VORN_CALL ManagerSupport(int number, char* answer,
                                                  int* answerSize) {
  std::string text;
  int size = 0;
  switch (kMode) {
    case kWrongText:
      text = "0123456789abcdef";
      break;
    case kOtherPath:
      text = GenuineAnswer(OwnPath() + "x", number);
      break;
    case kOtherNumber:
      text = GenuineAnswer(OwnPath(), number + 1);
      break;
    case kLonger:
      text = GenuineAnswer(OwnPath(), number) + "0";
      break;
    case kOwnAnswer:
      text = GenuineAnswer(OwnPath(), number);
      break;
    case kShortSize:
      text = GenuineAnswer(OwnPath(), number);
      size = 1;
      break;
    default:
      break;
  }
  if (size == 0) size = static_cast<int>(text.size() + 1);
  if (text.size() + 1 > static_cast<std::size_t>(*answerSize)) {
    *answerSize = 0;
    return;
  }
  std::memcpy(answer, text.c_str(), text.size() + 1);
  *answerSize = size;
}
