// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace vorn::kit {

// The proof of `number` and `path` with its terminator, under the driver
// contract: written when it fits *answerSize, which then holds the bytes
// written, else 0. A null path answers nothing. The host kit foresees the
// library's answer with it.
int AnswerFor(int number, const char* path, char* answer, int* answerSize);

// VornAnswerChallenge's work, for the entry of either kind of driver.
int AnswerChallenge(int challenge, char* answer, int* answerSize);

}  // namespace vorn::kit
