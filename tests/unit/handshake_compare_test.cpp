// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/answer_match.h"

namespace vorn {
namespace {

TEST(AnswerMatches, NeedsTheProofAndItsTerminator) {
  char answer[kAnswerBufferSize] = {};
  const std::string expected = "00112233aabbccdd5";
  std::memcpy(answer, expected.c_str(), expected.size() + 1);
  EXPECT_TRUE(AnswerMatches(answer, expected));

  answer[expected.size()] = 'x';
  EXPECT_FALSE(AnswerMatches(answer, expected)) << "an extra byte refuses";

  answer[expected.size()] = '\0';
  answer[expected.size() + 1] = 'x';
  EXPECT_TRUE(AnswerMatches(answer, expected))
      << "bytes after the terminator are not compared";

  answer[0] = '1';
  EXPECT_FALSE(AnswerMatches(answer, expected));
}

TEST(AnswerMatches, AProofThatCannotFitNeverMatches) {
  char answer[kAnswerBufferSize];
  std::memset(answer, 'a', sizeof answer);
  EXPECT_FALSE(AnswerMatches(answer, std::string(kAnswerBufferSize, 'a')));
  // A proof of kAnswerBufferSize - 1 bytes is the longest that leaves room for its zero, so the
  // same bytes match only after the last one is set to zero below.
  EXPECT_FALSE(AnswerMatches(answer, std::string(kAnswerBufferSize - 1, 'a')))
      << "the full buffer holds no terminator";
  answer[kAnswerBufferSize - 1] = '\0';
  EXPECT_TRUE(AnswerMatches(answer, std::string(kAnswerBufferSize - 1, 'a')));
}

}  // namespace
}  // namespace vorn
