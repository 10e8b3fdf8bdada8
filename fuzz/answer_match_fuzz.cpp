// SPDX-License-Identifier: Apache-2.0
// Any 300-byte answer against any expected proof: the comparison reads
// nothing past the 300 bytes (a heap block of exactly that size) and
// matches exactly when the answer starts with the proof and its terminator.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/answer_match.h"
#include "fuzz_check.h"

using vorn::kAnswerBufferSize;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t lengthLow = in.Byte();
  const std::size_t length = lengthLow | (in.Byte() & 0x01U) << 8;  // to 511
  const std::uint8_t mode = in.Byte();
  const std::size_t flipLow = in.Byte();
  const std::size_t flip = flipLow | (in.Byte() & 0x01U) << 8;
  const std::string expected = in.Bytes(length);

  auto answer = std::make_unique<char[]>(kAnswerBufferSize);
  const std::string rest = in.Bytes(kAnswerBufferSize);
  std::memcpy(answer.get(), rest.data(), rest.size());
  if (mode & 1) {  // start from the right answer, cut to the buffer
    const std::size_t copied =
        std::min(expected.size() + 1, std::size_t{kAnswerBufferSize});
    std::memcpy(answer.get(), expected.c_str(), copied);
  }
  if ((mode & 2) && flip < kAnswerBufferSize) {
    answer[flip] = static_cast<char>(answer[flip] ^ (mode | 1));
  }

  const auto& bytes =
      *reinterpret_cast<const char(*)[kAnswerBufferSize]>(answer.get());
  const bool matches = vorn::AnswerMatches(bytes, expected);
  const bool model =
      expected.size() + 1 <= kAnswerBufferSize &&
      std::memcmp(answer.get(), expected.data(), expected.size()) == 0 &&
      answer[expected.size()] == '\0';
  VORN_FUZZ_CHECK(matches == model, "proof of %zu: matched %d, model %d",
                  expected.size(), matches, model);
  return 0;
}
