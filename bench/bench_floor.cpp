// SPDX-License-Identifier: Apache-2.0
// The floor of a cache hit: an export of the library's shape that does
// nothing but copy a file's bytes out of memory every process shares.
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
__attribute__((section("BenchSec"), shared,
               aligned(4))) unsigned char sharedSlots[kSlots][kSlotSize] = {
    {1}};
unsigned char* Slot(int fileId) {
  return sharedSlots[static_cast<std::size_t>(fileId)];
}
#else
unsigned char* sharedSlots = [] {
  void* block = mmap(nullptr, kSlots * kSlotSize, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return static_cast<unsigned char*>(block == MAP_FAILED ? nullptr : block);
}();
unsigned char* Slot(int fileId) {
  return sharedSlots + static_cast<std::size_t>(fileId) * kSlotSize;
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
