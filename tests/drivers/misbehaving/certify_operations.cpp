// SPDX-License-Identifier: Apache-2.0
// Operations that pass a check which calls each once, with one value, at
// one length, one variant each: a read that copies its whole 16-byte file
// whatever fileLength is (VORN_MIS_READ_WHOLE_FILE); a handle and 64 KiB
// left by every read (VORN_MIS_LEAK_PER_READ); a check that throws for any
// value but 0 (VORN_MIS_THROWS); a check that starts a thread which wakes
// after the unload, in code that is gone (VORN_MIS_LATE_THREAD); failing
// operations whose text has no zero byte (VORN_MIS_TEXT_UNENDED) or whose
// text throws (VORN_MIS_TEXT_THROWS).
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "driver_common.h"
#include "vorn_driver.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

constexpr int kFileBytes = 16;
constexpr int kFailed = 5;
[[maybe_unused]] constexpr int kLateMs = 200;

#if defined(VORN_MIS_TEXT_UNENDED) || defined(VORN_MIS_TEXT_THROWS)
constexpr int kResult = kFailed;
#else
constexpr int kResult = 0;
#endif

// Kept where the compiler cannot see it unused.
[[maybe_unused]] void* volatile kept = nullptr;

[[maybe_unused]] void LeaveHandleAndMemory() {
  constexpr std::size_t kBytes = 64 * 1024;
  void* block = std::malloc(kBytes);
  if (block) std::memset(block, 1, kBytes);
  kept = block;
#ifdef _WIN32
  CreateEventA(nullptr, TRUE, FALSE, nullptr);
#else
  open("/dev/null", O_RDONLY | O_CLOEXEC);
#endif
}

#ifdef _WIN32
[[maybe_unused]] DWORD WINAPI WakeLate(void*) {
  Sleep(kLateMs);
  return 0;
}

[[maybe_unused]] void StartLateThread() {
  HANDLE thread = CreateThread(nullptr, 0, &WakeLate, nullptr, 0, nullptr);
  if (thread) CloseHandle(thread);
}
#else
[[maybe_unused]] void* WakeLate(void*) {
  usleep(kLateMs * 1000);
  return nullptr;
}

[[maybe_unused]] void StartLateThread() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &WakeLate, nullptr) == 0)
    pthread_detach(thread);
}
#endif

}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value value) {
#if defined(VORN_MIS_THROWS)
  if (value != 0) throw std::runtime_error("no key");
#elif defined(VORN_MIS_LATE_THREAD)
  StartLateThread();
#endif
  (void)value;
  return kResult;
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL
ReadHardKey(unsigned char* fileBuffer, [[maybe_unused]] int fileLength,
            vorn_driver_value, int fileId) {
#if defined(VORN_MIS_LEAK_PER_READ)
  LeaveHandleAndMemory();
#endif
#if defined(VORN_MIS_READ_WHOLE_FILE)
  const int length = kFileBytes;
#else
  const int length = fileLength < kFileBytes ? fileLength : kFileBytes;
#endif
  std::memset(fileBuffer, '0' + fileId, static_cast<std::size_t>(length));
  return kResult;
}

VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
#if defined(VORN_MIS_TEXT_UNENDED)
  std::memset(errBuffer, 't', static_cast<std::size_t>(*errSize));
#elif defined(VORN_MIS_TEXT_THROWS)
  (void)errBuffer;
  (void)errSize;
  throw std::runtime_error("no text");
#else
  std::strncpy(errBuffer, "no key", static_cast<std::size_t>(*errSize));
  errBuffer[*errSize - 1] = '\0';
#endif
}

}  // extern "C"
