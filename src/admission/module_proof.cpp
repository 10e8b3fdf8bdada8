// SPDX-License-Identifier: Apache-2.0
#include "admission/module_proof.h"

#include <algorithm>

#include "admission/driver_folder.h"
#include "core/proof_string.h"
#include "platform/platform.h"
#include "vorn_handshake_settings.h"

namespace vorn {

namespace {

constexpr std::string_view kSuffix = VORN_PROOF_SUFFIX;

// Bytes below 0x80 are single-byte characters in every code page and lower
// alike, so only a text with other bytes needs the code page's own rule;
// the ASCII letters lowered before such a byte are found lowered by it too.
void LowerCaseProofText(char* text, std::size_t length) {
  for (char* c = text; c != text + length; ++c) {
    if (static_cast<unsigned char>(*c) >= 0x80) {
      std::string coded(text, length);
      platform::LowerCase(coded);
      std::copy(coded.begin(), coded.end(), text);
      return;
    }
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
}

// The text a proof is of: the driver's directory as the kits read it, in
// the ANSI code page, not the location its files are reached by.
std::optional<std::string> ProvenDirectory(platform::ModuleHandle driver) {
  auto path = platform::ModuleFilePath(driver);
  if (!path) return std::nullopt;
  return DirectoryOf(*path);
}

}  // namespace

std::size_t WriteProofFor(int number, std::string_view path, char* answer,
                          std::size_t capacity) {
  // The usual text fits on the stack; a long path takes the heap.
  char stackText[512];
  std::string heapText;
  const std::size_t room = kNumberTextMax + path.size() + kSuffix.size();
  char* text = stackText;
  if (room > sizeof stackText) {
    heapText.resize(room);
    text = heapText.data();
  }
  const std::string_view written(text,
                                 WriteProofText(number, path, kSuffix, text));
  const std::size_t need = ProofLength(written.size()) + 1;
  if (need > capacity) return need;
  LowerCaseProofText(text, written.size());
  DesKeySchedule schedule;
  WriteProofString(schedule, VORN_PROOF_KEY_TEXT, written, answer);
  answer[need - 1] = '\0';
  return need;
}

std::string ProofStringFor(int number, const std::string& path) {
  // Room for the longest text: a shorter one may need one digit more (its
  // short last block's length), never more than that.
  std::string proof(
      ProofLength(kNumberTextMax + path.size() + kSuffix.size()) + 2, '\0');
  proof.resize(WriteProofFor(number, path, proof.data(), proof.size()) - 1);
  return proof;
}

std::optional<std::string> ExpectedDriverProof(platform::ModuleHandle driver,
                                               const std::string& listedName) {
  auto directory = ProvenDirectory(driver);
  if (!directory) return std::nullopt;
  return ProofStringFor(VORN_CHALLENGE_NUMBER, *directory + listedName);
}

const std::optional<std::string>& ExpectedProofMemo::For(
    platform::ModuleHandle driver, const std::string& listedName) {
  auto directory = ProvenDirectory(driver);
  if (!directory) {
    path_.clear();
    proof_.reset();
    return proof_;
  }
  std::string path = *directory + listedName;
  if (!proof_ || path != path_) {
    proof_ = ProofStringFor(VORN_CHALLENGE_NUMBER, path);
    path_ = std::move(path);
  }
  return proof_;
}

}  // namespace vorn
