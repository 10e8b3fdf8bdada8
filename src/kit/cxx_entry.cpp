// SPDX-License-Identifier: Apache-2.0
// The entry for drivers in C++, which carry a static C++ runtime: their
// first call from outside ends the runtime's start-up, so the platform can
// release what the runtime made while the module started.
#include "kit/answer_challenge.h"
#include "platform/platform.h"
#include "vorn_driver.h"

extern "C" int VornAnswerChallenge(int challenge, char* answer,
                                   int* answerSize) {
  vorn::platform::StartUpFinished();
  return vorn::kit::AnswerChallenge(challenge, answer, answerSize);
}
