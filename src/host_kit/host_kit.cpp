// SPDX-License-Identifier: Apache-2.0
// Built as the driver kit is, without the C++ runtime, so a host in C links
// it with the C compiler and an MSVC-style linker takes the same objects.
#include <cstdlib>
#include <cstring>

#include "core/proof_string.h"
#include "core/sha256.h"
#include "host_kit/file_digest.h"
#include "kit/answer_challenge.h"
#include "kit_platform/host_kit_platform.h"
#include "kit_platform/kit_platform.h"
#include "vorn_handshake_settings.h"
#include "vorn_host_kit.h"
#include "vornmanage.h"

namespace {

using Support = decltype(&ManagerSupport);

// The module's answer against the genuine one for its own path. Its buffer
// holds more than the genuine answer, so a longer one is not cut to a
// match; the size it reports must be the genuine one too.
bool AnswersAsGenuine(Support support, const char* path, int number) {
  const std::size_t room =
      vorn::ProofLength(vorn::kNumberTextMax + std::strlen(path) +
                        sizeof VORN_PROOF_SUFFIX) +
      16;
  auto* buffers = static_cast<char*>(std::malloc(2 * room));
  if (buffers == nullptr) return false;
  std::memset(buffers, 0, 2 * room);
  char* expected = buffers;
  char* answer = buffers + room;
  int need = static_cast<int>(room);
  int size = static_cast<int>(room);
  bool genuine = vorn::kit::AnswerFor(number, path, expected, &need) != 0;
  if (genuine) {
    support(number, answer, &size);
    genuine = size == need && std::memcmp(answer, expected,
                                          static_cast<std::size_t>(need)) == 0;
  }
  std::free(buffers);
  return genuine;
}

}  // namespace

extern "C" int VornExpectedSupport(const char* libraryPath, int number,
                                   char* answer, int* answerSize) {
  if (answerSize == nullptr) return 0;
  if (libraryPath == nullptr || answer == nullptr) {
    *answerSize = 0;
    return 0;
  }
  return vorn::kit::AnswerFor(number, libraryPath, answer, answerSize);
}

extern "C" int VornLibraryIsGenuine(void* module, int number) {
  if (module == nullptr) return 0;
  auto support =
      reinterpret_cast<Support>(vorn::kit::OwnExport(module, "ManagerSupport"));
  if (support == nullptr) return 0;
  char* path = vorn::kit::ModuleFilePathOf(module);
  const bool genuine =
      path != nullptr && AnswersAsGenuine(support, path, number);
  std::free(path);
  return genuine ? 1 : 0;
}

extern "C" int VornLibraryMatchesDigest(void* module,
                                        const char* expectedSha256) {
  unsigned char digest[vorn::kSha256Size];
  return module != nullptr && expectedSha256 != nullptr &&
                 vorn::kit::ModuleSha256(module, digest) &&
                 vorn::Sha256HexMatches(digest, expectedSha256)
             ? 1
             : 0;
}
