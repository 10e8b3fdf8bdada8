// SPDX-License-Identifier: Apache-2.0
// The challenge a loaded driver must pass before it serves a request, as
// the library and vornkey both put it.
#pragma once

#include <optional>
#include <string>

#include "admission/module_proof.h"
#include "core/answer_match.h"
#include "platform/platform.h"

namespace vorn {

struct ChallengeOutcome {
  bool challenged = false;  // false: the driver has no HardDllSupport
  AnswerVerdict verdict = AnswerVerdict::kNoAnswer;
  int answerSize = 0;  // what the driver left in answerSize
  // The proof the answer was held against; null without HardDllSupport.
  const std::optional<std::string>* expected = nullptr;
};

// What the library would make of `answer` from the module it loaded as
// `listedName`: the answer held against that module's proof.
AnswerVerdict JudgeDriverAnswer(int answerSize,
                                const char (&answer)[kAnswerBufferSize],
                                platform::ModuleHandle module,
                                const std::string& listedName,
                                ExpectedProofMemo& memo);

// Finds HardDllSupport and calls it with the challenge number, `answer`
// (the caller's buffer, as the caller filled it) and its full size, then
// judges what the driver left there.
ChallengeOutcome ChallengeDriver(const platform::LoadedModule& module,
                                 const std::string& listedName,
                                 char (&answer)[kAnswerBufferSize],
                                 ExpectedProofMemo& memo);

}  // namespace vorn
