// The cheapest driver there can be, so that a request's time is the
// library's and the system's, not the driver's.
#include <cstddef>

#include "vorn_driver.h"

#if defined(_WIN32) && defined(VORN_BENCH_RELEASE_RUNTIME)
namespace __gnu_cxx {
void __freeres() noexcept;
}
namespace {
// The static C++ runtime keeps its emergency exception arena (18,944 bytes
// on i686) when the DLL is unloaded; hand it back, or every request that
// loads this driver leaves that much behind in the host.
struct RuntimeRelease {
  ~RuntimeRelease() { __gnu_cxx::__freeres(); }
} runtimeRelease;
}  // namespace
#endif

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  return 0;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL ReadHardKey(unsigned char* fileBuffer,
                                                    int fileLength,
                                                    vorn_driver_value,
                                                    int fileId) {
  for (int i = 0; i < fileLength; ++i) {
    fileBuffer[i] = static_cast<unsigned char>(i + fileId);
  }
  return 0;
}

}  // extern "C"
