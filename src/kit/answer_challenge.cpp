// SPDX-License-Identifier: Apache-2.0
// The challenge answer drivers link. It carries no C++ runtime (no
// exceptions, no standard-library objects that allocate), so a driver in
// C links it with the C compiler alone and starts as a plain C module.
#include "kit/answer_challenge.h"

#include <cstdlib>
#include <cstring>

#include "core/des_compact.h"
#include "core/proof_string.h"
#include "kit_platform/kit_platform.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

namespace {

// The lower-cased text the proof is made of, in memory the caller frees;
// null when memory runs out.
char* ProofText(int number, const char* path, std::size_t* length) {
  const std::string_view pathText(path);
  const std::string_view suffix(VORN_PROOF_SUFFIX);
  auto* text = static_cast<char*>(
      std::malloc(vorn::kNumberTextMax + pathText.size() + suffix.size() + 1));
  if (text == nullptr) return nullptr;
  text[vorn::WriteProofText(number, pathText, suffix, text)] = '\0';
  vorn::kit::LowerCaseText(text);
  *length = std::strlen(text);
  return text;
}

// Writes the proof and its terminator when they fit `capacity`.
bool WriteAnswer(const char* text, std::size_t length, char* answer,
                 int capacity) {
  const std::size_t need = vorn::ProofLength(length) + 1;
  if (capacity < 0 || need > static_cast<std::size_t>(capacity)) return false;
  vorn::CompactDes des;
  vorn::WriteProofString(des, VORN_PROOF_KEY_TEXT, {text, length}, answer);
  answer[need - 1] = '\0';
  return true;
}

}  // namespace

namespace vorn::kit {

int AnswerFor(int number, const char* path, char* answer, int* answerSize) {
  if (answer == nullptr || answerSize == nullptr) return 0;
  std::size_t length = 0;
  char* text = path ? ProofText(number, path, &length) : nullptr;
  const bool answered =
      text != nullptr && WriteAnswer(text, length, answer, *answerSize);
  std::free(text);
  *answerSize = answered ? static_cast<int>(vorn::ProofLength(length) + 1) : 0;
  return answered ? 1 : 0;
}

int AnswerChallenge(int challenge, char* answer, int* answerSize) {
  if (answer == nullptr || answerSize == nullptr) return 0;
  // This code is linked into the driver, so its own address names the
  // driver's module.
  char* path = ModulePathOf(reinterpret_cast<const void*>(&AnswerChallenge));
  const int answered = AnswerFor(challenge, path, answer, answerSize);
  std::free(path);
  return answered;
}

}  // namespace vorn::kit
