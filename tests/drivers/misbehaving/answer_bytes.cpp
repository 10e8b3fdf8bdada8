// SPDX-License-Identifier: Apache-2.0
// Answers the challenge with all 300 bytes of the answer buffer written, or
// with a size that is no length: the library must compare the proof and its
// terminator, nothing beyond, and never take the size as a length.
#include <climits>
#include <cstring>

#include "driver_common.h"
#include "vorn_driver.h"

using namespace vorn::testdriver;

namespace {
constexpr int kAnswerBytes = VORN_ANSWER_SIZE;

// Where 'z' starts to fill the rest of the buffer: nowhere, everywhere,
// over the proof's terminator, or after it.
enum class Fill { kNone, kAll, kFromTerminator, kAfterTerminator };

#if defined(VORN_MIS_ANSWER_GARBAGE)
constexpr Fill kFill = Fill::kAll;
#elif defined(VORN_MIS_ANSWER_UNTERMINATED)
constexpr Fill kFill = Fill::kFromTerminator;
#elif defined(VORN_MIS_ANSWER_TAIL)
constexpr Fill kFill = Fill::kAfterTerminator;
#else
constexpr Fill kFill = Fill::kNone;
#endif

#if defined(VORN_MIS_ANSWER_SIZE_MAX)
constexpr int kSize = INT_MAX;
#elif defined(VORN_MIS_ANSWER_SIZE_NEGATIVE)
constexpr int kSize = -1;
#else
constexpr int kSize = kAnswerBytes;
#endif

int FillStart(int proofLength) {
  switch (kFill) {
    case Fill::kAll:
      return 0;
    case Fill::kFromTerminator:
      return proofLength;
    case Fill::kAfterTerminator:
      return proofLength + 1;
    case Fill::kNone:
      break;
  }
  return kAnswerBytes;
}
}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  Log("HardDllSupport");
  const int from = FillStart(RightAnswer(challenge, answer));
  std::memset(answer + from, 'z',
              static_cast<std::size_t>(kAnswerBytes - from));
  *answerSize = kSize;
  return 0;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  Log("CheckHardKey");
  return Result();
}

}  // extern "C"
