// SPDX-License-Identifier: Apache-2.0
#include "answer_form.h"

#include <algorithm>
#include <cstring>

#include "core/answer_match.h"

namespace vornkey {

// Hex digits in groups of 16, then the length digit of a short last block.
// The challenge and the suffix alone take 14 bytes, so a path makes it two
// blocks at least.
bool InProofForm(const char* answer) {
  const std::size_t length = strnlen(answer, vorn::kAnswerBufferSize);
  const bool lengthDigit = length % 16 == 1;
  if (length < 32 || (length % 16 != 0 && !lengthDigit)) return false;
  const char* blocksEnd = answer + length - (lengthDigit ? 1 : 0);
  if (lengthDigit && (blocksEnd[0] < '1' || blocksEnd[0] > '7')) return false;
  return std::all_of(answer, blocksEnd, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

}  // namespace vornkey
