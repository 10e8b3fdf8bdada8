// SPDX-License-Identifier: Apache-2.0
// How the library tells a driver's answer to its challenge right.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/proof_string.h"
#include "vorn_driver.h"

namespace vorn {

inline constexpr std::size_t kAnswerBufferSize = VORN_ANSWER_SIZE;

// The longest driver path (directory and listed name) whose proof, after a
// four-digit challenge and before the ten-character suffix, still fits the
// answer buffer with its terminator.
inline constexpr std::size_t kHandshakePathMax = 130;
static_assert(ProofLength(4 + kHandshakePathMax + 10) + 1 <= kAnswerBufferSize);
static_assert(ProofLength(4 + kHandshakePathMax + 1 + 10) + 1 >
              kAnswerBufferSize);

// The driver's answer must be the expected proof and its terminator. An
// expected proof that does not fit the buffer can never match.
[[nodiscard]] bool AnswerMatches(const char (&answer)[kAnswerBufferSize],
                                 const std::string& expected);

enum class AnswerVerdict { kRight, kNoAnswer, kWrong };

// What the library makes of an answer: no answer unless the driver left a
// size above zero; then right only when it matches the expected proof
// (none when the driver's folder cannot be told).
AnswerVerdict JudgeAnswer(int answerSize,
                          const char (&answer)[kAnswerBufferSize],
                          const std::optional<std::string>& expected);

}  // namespace vorn
