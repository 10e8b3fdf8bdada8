#include <cstring>

#include "auth/proof_text.h"
#include "platform/platform.h"
#include "vorn_driver.h"

extern "C" int VornAnswerChallenge(int challenge, char* answer,
                                   int* answerSize) {
  vorn::platform::StartUpFinished();
  if (answer == nullptr || answerSize == nullptr) return 0;
  try {
    // This code is linked into the driver, so its own address names the
    // driver's module.
    auto self = vorn::platform::ModuleOfAddress(
        reinterpret_cast<const void*>(&VornAnswerChallenge));
    auto path = vorn::platform::ModuleFilePath(self);
    if (!path) {
      *answerSize = 0;
      return 0;
    }
    const std::string proof = vorn::ProofStringFor(challenge, *path);
    const std::size_t need = proof.size() + 1;
    if (*answerSize < 0 || need > static_cast<std::size_t>(*answerSize)) {
      *answerSize = 0;
      return 0;
    }
    std::memcpy(answer, proof.c_str(), need);
    *answerSize = static_cast<int>(need);
    return 1;
  } catch (...) {
    *answerSize = 0;
    return 0;
  }
}
