// SPDX-License-Identifier: Apache-2.0
// The floor of a cache hit: an export of the library's shape that does
// nothing but copy a file's bytes out of memory every process shares; and
// the same copy read as a seqlock reads, a flag tested before and after.
#include <atomic>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#define VORN_BENCH_EXPORT extern "C" __declspec(dllexport)
#define VORN_BENCH_CALL __cdecl
#else
#include <sys/mman.h>
#define VORN_BENCH_EXPORT extern "C" __attribute__((visibility("default")))
#define VORN_BENCH_CALL
#endif

namespace {
constexpr std::size_t kSlotSize = 1024;
constexpr std::size_t kSlots = 7;

#ifdef _WIN32
// Shared sections need initialised data to be kept.
struct SharedBlock {
  unsigned char slots[kSlots][kSlotSize];
  std::int32_t flags[kSlots];
};
__attribute__((section("BenchSec"), shared, aligned(4)))
SharedBlock sharedBlock = {{{1}}, {}};
unsigned char* Slot(int fileId) {
  return sharedBlock.slots[static_cast<std::size_t>(fileId)];
}
std::int32_t& Flag(int fileId) {
  return sharedBlock.flags[static_cast<std::size_t>(fileId)];
}
#else
constexpr std::size_t kFlagsAt = kSlots * kSlotSize;
unsigned char* sharedSlots = [] {
  void* block = mmap(nullptr, kFlagsAt + kSlots * sizeof(std::int32_t),
                     PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return static_cast<unsigned char*>(block == MAP_FAILED ? nullptr : block);
}();
unsigned char* Slot(int fileId) {
  return sharedSlots + static_cast<std::size_t>(fileId) * kSlotSize;
}
std::int32_t& Flag(int fileId) {
  return reinterpret_cast<std::int32_t*>(
      sharedSlots + kFlagsAt)[static_cast<std::size_t>(fileId)];
}
#endif
}  // namespace

VORN_BENCH_EXPORT int VORN_BENCH_CALL BenchReadShared(unsigned char* fileBuffer,
                                                      int fileLength,
                                                      std::intptr_t,
                                                      int fileId) {
  std::memcpy(fileBuffer, Slot(fileId), static_cast<std::size_t>(fileLength));
  return 0;
}

// Flag, copy, flag again: the least a reader needs that never returns a
// copy a writer tore.
VORN_BENCH_EXPORT int VORN_BENCH_CALL BenchReadSharedChecked(
    unsigned char* fileBuffer, int fileLength, std::intptr_t, int fileId) {
  std::atomic_ref<std::int32_t> flag(Flag(fileId));
  const std::int32_t seen = flag.load(std::memory_order_acquire);
  if ((seen & 1) != 0) return 1;
  std::memcpy(fileBuffer, Slot(fileId), static_cast<std::size_t>(fileLength));
  // ThreadSanitizer knows no fences; no figure is made under it.
#if !defined(__SANITIZE_THREAD__)
  std::atomic_thread_fence(std::memory_order_acquire);
#endif
  return flag.load(std::memory_order_relaxed) == seen ? 0 : 1;
}
