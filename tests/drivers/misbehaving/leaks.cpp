// SPDX-License-Identifier: Apache-2.0
// Answers the challenge right and leaves something of each load behind: a
// thread still waiting after the unload, an open handle, or a thread-local
// slot. The library loads a driver for every request, so the host pays
// for each of these again and again.
#include <atomic>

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

constexpr unsigned kStackBytes = 64 * 1024;

// One thread a load, seen waiting before the load goes on: one that had
// not yet started when its code went would fault, not stay behind.
[[maybe_unused]] bool threadLeft = false;
std::atomic<bool> threadWaits{false};

void AwaitThread() {
  while (!threadWaits.load()) vorn::testdriver::Pause(1);
  vorn::testdriver::Pause(5);
}

#ifdef _WIN32
[[maybe_unused]] DWORD WINAPI WaitForever(void*) {
  threadWaits.store(true);
  for (;;) Sleep(INFINITE);
}

[[maybe_unused]] void LeaveThread() {
  HANDLE thread = CreateThread(nullptr, kStackBytes, &WaitForever, nullptr,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return;
  CloseHandle(thread);
  AwaitThread();
}

[[maybe_unused]] void LeaveHandle() {
  CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

[[maybe_unused]] void LeaveSlot() { TlsAlloc(); }
#else
[[maybe_unused]] void* WaitForever(void*) {
  threadWaits.store(true);
  for (;;) pause();
}

[[maybe_unused]] void LeaveThread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackBytes);
  pthread_t thread;
  const bool started =
      pthread_create(&thread, &attributes, &WaitForever, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return;
  pthread_detach(thread);
  AwaitThread();
}

[[maybe_unused]] void LeaveHandle() { open("/dev/null", O_RDONLY | O_CLOEXEC); }

[[maybe_unused]] void LeaveSlot() {
  pthread_key_t key;
  pthread_key_create(&key, nullptr);
}
#endif

void Leave() {
#if defined(VORN_MIS_LEAK_THREAD)
  if (threadLeft) return;
  threadLeft = true;
  LeaveThread();
#elif defined(VORN_MIS_LEAK_HANDLE)
  LeaveHandle();
#elif defined(VORN_MIS_LEAK_SLOT)
  LeaveSlot();
#endif
}

}  // namespace

extern "C" {

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  Leave();
  return VornAnswerChallenge(challenge, answer, answerSize);
}

VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  return vorn::testdriver::Result();
}

}  // extern "C"
