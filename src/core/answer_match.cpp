// SPDX-License-Identifier: Apache-2.0
#include "core/answer_match.h"

#include <cstring>

namespace vorn {

bool AnswerMatches(const char (&answer)[kAnswerBufferSize],
                   const std::string& expected) {
  if (expected.size() + 1 > kAnswerBufferSize) return false;
  return std::memcmp(answer, expected.c_str(), expected.size() + 1) == 0;
}

AnswerVerdict JudgeAnswer(int answerSize,
                          const char (&answer)[kAnswerBufferSize],
                          const std::optional<std::string>& expected) {
  if (answerSize <= 0) return AnswerVerdict::kNoAnswer;
  return expected && AnswerMatches(answer, *expected) ? AnswerVerdict::kRight
                                                      : AnswerVerdict::kWrong;
}

}  // namespace vorn
