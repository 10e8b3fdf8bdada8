#include "auth/handshake.h"

#include <cstring>

#include "api/paths.h"
#include "auth/proof_text.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

namespace vorn {

bool AnswerMatches(const char (&answer)[kAnswerBufferSize],
                   const std::string& expected) {
  if (expected.size() + 1 > kAnswerBufferSize) return false;
  return std::memcmp(answer, expected.c_str(), expected.size() + 1) == 0;
}

namespace {
bool DriverAnswers(const platform::LoadedModule& module,
                   char (&answer)[kAnswerBufferSize]) {
  auto support = module.Find<VornHardDllSupport>("HardDllSupport");
  if (!support) return false;
  int answerSize = static_cast<int>(kAnswerBufferSize);
  support(VORN_CHALLENGE_NUMBER, answer, &answerSize);
  return answerSize > 0;
}

bool AnswerIsRight(const platform::LoadedModule& module,
                   const std::string& listedName,
                   const char (&answer)[kAnswerBufferSize]) {
  auto directory = ModuleDirectory(module.Handle());
  if (!directory) return false;
  return AnswerMatches(
      answer, ProofStringFor(VORN_CHALLENGE_NUMBER, *directory + listedName));
}
}  // namespace

int VerifyKeyDriver(const platform::LoadedModule& module,
                    const std::string& listedName, ErrorTextBuffer& errors) {
  char answer[kAnswerBufferSize] = {};
  if (module.IsLoaded() && DriverAnswers(module, answer) &&
      AnswerIsRight(module, listedName, answer)) {
    return 1;
  }
  AppendErrorText(errors, listedName + " format error");
  return 0;
}

void AnswerSupport(int number, char* answer, int* answerSize,
                   ErrorTextBuffer& errors) {
  auto path = platform::ModuleFilePath(platform::LibraryModule());
  const std::string proof = ProofStringFor(number, path.value_or(""));
  const std::size_t need = proof.size() + 1;
  if (*answerSize < 0 || need > static_cast<std::size_t>(*answerSize)) {
    AppendErrorText(errors, "output buffer overflow");
    *answerSize = 0;
    return;
  }
  std::memcpy(answer, proof.c_str(), need);
  *answerSize = static_cast<int>(need);
}

}  // namespace vorn
