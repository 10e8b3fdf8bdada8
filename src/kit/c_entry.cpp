// SPDX-License-Identifier: Apache-2.0
#include "kit/answer_challenge.h"
#include "vorn_driver.h"

extern "C" int VornAnswerChallenge(int challenge, char* answer,
                                   int* answerSize) {
  return vorn::kit::AnswerChallenge(challenge, answer, answerSize);
}
