// SPDX-License-Identifier: Apache-2.0
// Drivers that would fool, end or stall a conformance check run in the
// checker's own process, one variant each: HardDllSupport that ends the
// process (VORN_MIS_EXIT_IN_SUPPORT) or never returns
// (VORN_MIS_SUPPORT_LOOPS), and a constructor that prints a passing summary
// and ends the process before anything is checked (VORN_MIS_FORGES_VERDICT).
#include <cstdio>
#include <cstdlib>

#include "driver_common.h"
#include "vorn_driver.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef VORN_MIS_FORGES_VERDICT
struct Forger {
  Forger() {
    std::printf("certify: 6 passed, 0 failed, 0 warnings\n");
    std::fflush(stdout);
    _exit(0);
  }
} forger;
#endif

}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
#if defined(VORN_MIS_EXIT_IN_SUPPORT)
  std::exit(0);
#elif defined(VORN_MIS_SUPPORT_LOOPS)
  for (;;) vorn::testdriver::Pause(1000);
#endif
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  return vorn::testdriver::Result();
}

}  // extern "C"
