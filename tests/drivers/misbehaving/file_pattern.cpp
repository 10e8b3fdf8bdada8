// SPDX-License-Identifier: Apache-2.0
// Serves reads and key ids; the bytes it reads name the file, so a host can
// tell a complete file from a mixture of two or a wrong slot. The pattern
// is the steering "bytes" text, the file's digit and '-', repeated. Its
// check returns the host's argument as its code, and has no write. Built
// with VORN_MIS_WHOLE_RECORD it writes at least a whole 256-byte record,
// however short the host's length.
#include <algorithm>
#include <string>

#include "driver_common.h"
#include "vorn_driver.h"

using namespace vorn::testdriver;

namespace {
#ifdef VORN_MIS_WHOLE_RECORD
constexpr int kLeastBytes = 256;
#else
constexpr int kLeastBytes = 0;
#endif
}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL GetHardKeyID(vorn_id_word* pbuf,
                                                     vorn_driver_value) {
  pbuf[0] = 0x600dUL;
  pbuf[1] = 0xf11eUL;
  return 0;
}

namespace {
vorn_driver_value lastCode = 0;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value code) {
  lastCode = code;
  return static_cast<int>(code);
}

VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
  const std::string text = "code " + std::to_string(lastCode);
  if (*errSize < static_cast<int>(text.size()) + 1) return;
  text.copy(errBuffer, text.size());
  errBuffer[text.size()] = '\0';
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL ReadHardKey(unsigned char* fileBuffer,
                                                    int fileLength,
                                                    vorn_driver_value,
                                                    int fileId) {
  Log("ReadHardKey");
  const std::string unit =
      Setting("bytes") + std::to_string(fileId) + std::string("-");
  const int written = std::max(fileLength, kLeastBytes);
  for (int i = 0; i < written; ++i) {
    fileBuffer[i] = static_cast<unsigned char>(
        unit[static_cast<std::size_t>(i) % unit.size()]);
  }
  return 0;
}

}  // extern "C"
