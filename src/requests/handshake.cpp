// SPDX-License-Identifier: Apache-2.0
#include "requests/handshake.h"

#include "admission/challenge_step.h"
#include "admission/module_proof.h"
#include "trace/hooks.h"

namespace vorn {

namespace {
constexpr std::size_t kShortPathMax = 520;

// Why the driver is refused, in words for the trace; nullptr accepts it.
const char* Refusal(const platform::LoadedModule& module,
                    const std::string& listedName, ExpectedProofMemo& memo) {
  if (!module.IsLoaded()) return "not loaded";
  char answer[kAnswerBufferSize] = {};
  const ChallengeOutcome outcome =
      ChallengeDriver(module, listedName, answer, memo);
  if (!outcome.challenged) return "no HardDllSupport";
  switch (outcome.verdict) {
    case AnswerVerdict::kRight:
      return nullptr;
    case AnswerVerdict::kNoAnswer:
      return "no answer";
    case AnswerVerdict::kWrong:
      break;
  }
  const auto& expected = *outcome.expected;
  if (!expected) return "no driver folder";
  if (expected->size() + 1 > kAnswerBufferSize) return "path too long";
  return "answer mismatch";
}
}  // namespace

bool VerifyKeyDriver(const platform::LoadedModule& module,
                     const std::string& listedName, ExpectedProofMemo& expected,
                     ErrorTextBuffer& errors, trace::Trace& trace) {
  trace::Stamp started = trace::Start(trace);
  const char* refusal = Refusal(module, listedName, expected);
  trace::Handshake(trace, listedName, refusal ? refusal : "accepted", started);
  if (!refusal) return true;
  AppendErrorText(errors, listedName + " format error");
  return false;
}

bool AnswerSupport(int number, char* answer, int* answerSize) {
  // Without a size there is nothing to answer with.
  if (answerSize == nullptr) return true;
  // The usual path needs no allocation; a long one is fetched whole.
  char shortPath[kShortPathMax];
  std::string longPath;
  std::size_t pathLength = platform::ModuleFilePathInto(
      platform::LibraryModule(), shortPath, sizeof shortPath);
  if (pathLength == 0) {
    longPath = platform::ModuleFilePath(platform::LibraryModule()).value_or("");
  }
  const std::string_view path =
      pathLength ? std::string_view(shortPath, pathLength) : longPath;
  // A null buffer holds nothing, whatever size the host claims for it.
  const std::size_t capacity = answer == nullptr || *answerSize < 0
                                   ? 0
                                   : static_cast<std::size_t>(*answerSize);
  // Written straight into the host's buffer, and only when it fits.
  const std::size_t need = WriteProofFor(number, path, answer, capacity);
  if (need > capacity) {
    *answerSize = 0;
    return false;
  }
  *answerSize = static_cast<int>(need);
  return true;
}

}  // namespace vorn
