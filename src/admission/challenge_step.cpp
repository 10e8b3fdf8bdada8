// SPDX-License-Identifier: Apache-2.0
#include "admission/challenge_step.h"

#include "core/contract.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

namespace vorn {

AnswerVerdict JudgeDriverAnswer(int answerSize,
                                const char (&answer)[kAnswerBufferSize],
                                platform::ModuleHandle module,
                                const std::string& listedName,
                                ExpectedProofMemo& memo) {
  return JudgeAnswer(answerSize, answer, memo.For(module, listedName));
}

ChallengeOutcome ChallengeDriver(const platform::LoadedModule& module,
                                 const std::string& listedName,
                                 char (&answer)[kAnswerBufferSize],
                                 ExpectedProofMemo& memo) {
  ChallengeOutcome outcome;
  auto support = module.Find<VornHardDllSupport>(kChallengeExport);
  if (!support) return outcome;
  outcome.answerSize = static_cast<int>(kAnswerBufferSize);
  support(VORN_CHALLENGE_NUMBER, answer, &outcome.answerSize);
  // Taken after the call: a driver that calls back into the library from
  // it may verify another driver through the same memo.
  const auto& expected = memo.For(module.Handle(), listedName);
  outcome.expected = &expected;
  outcome.challenged = true;
  outcome.verdict = JudgeAnswer(outcome.answerSize, answer, expected);
  return outcome;
}

}  // namespace vorn
