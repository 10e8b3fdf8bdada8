// SPDX-License-Identifier: Apache-2.0
// Key files read once, served to every process from one shared block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/contract.h"

namespace vorn {

// The layout every process maps: seven slots, then seven flags. Nothing
// else is in it.
struct alignas(4) SharedFileCache {
  unsigned char slots[kKeyFileCount][kKeyFileSize];
  std::int32_t keyNeeded[kKeyFileCount];
};
static_assert(sizeof(SharedFileCache) == 7196);

// A flag is a generation and two state bits. Every change moves the
// generation, so a reader that finds the flag as it was before its copy
// knows that no store touched the slot meanwhile. A fresh flag, 1, is
// generation 0 needing the key.
inline constexpr std::int32_t kNeedsKey = 1;  // a read goes to the drivers
inline constexpr std::int32_t kStoring = 2;   // a store owns the slot

// The next generation's flag, with the given state bits.
constexpr std::int32_t NextFlag(std::int32_t flag, std::int32_t state) {
  return static_cast<std::int32_t>(
      ((static_cast<std::uint32_t>(flag) | 3u) + 1u) |
      static_cast<std::uint32_t>(state));
}

inline constexpr SharedFileCache kFreshSharedFileCache = {
    {},
    {kNeedsKey, kNeedsKey, kNeedsKey, kNeedsKey, kNeedsKey, kNeedsKey,
     kNeedsKey}};

inline std::atomic_ref<std::int32_t> KeyNeededFlag(SharedFileCache& cache,
                                                   int fileId) {
  return std::atomic_ref<std::int32_t>(
      cache.keyNeeded[static_cast<std::size_t>(fileId)]);
}

// Out of a slot that a store may be writing meanwhile, ordered before the
// caller's second look at the flag: bytes loaded as relaxed atomics, then
// an acquire fence, as a seqlock reads. memcpy is such a copy on every
// machine the library runs on and keeps a hit at the speed of a bare copy.
// ThreadSanitizer knows no fences: there each byte is an acquire load, so
// it sees the race for the one the memory model defines.
inline void CopyFromSlot(unsigned char* to, const unsigned char* slot,
                         std::size_t length) {
#if defined(__SANITIZE_THREAD__)
  for (std::size_t i = 0; i < length; ++i) {
    to[i] = std::atomic_ref<unsigned char>(const_cast<unsigned char&>(slot[i]))
                .load(std::memory_order_acquire);
  }
#else
  std::memcpy(to, slot, length);
  std::atomic_thread_fence(std::memory_order_acquire);
#endif
}

// True and the bytes copied when the file is cached and no store or reset
// moved its flag while it was copied. Inline, so a cache hit in the exports
// is one flag test, one copy and one look at the flag again.
[[nodiscard]] inline bool CopyCachedFile(SharedFileCache& cache, int fileId,
                                         unsigned char* fileBuffer,
                                         int fileLength) {
  std::atomic_ref<std::int32_t> flag = KeyNeededFlag(cache, fileId);
  const std::int32_t seen = flag.load(std::memory_order_acquire);
  if ((seen & kNeedsKey) != 0) return false;
  CopyFromSlot(fileBuffer, cache.slots[fileId],
               static_cast<std::size_t>(fileLength));
  return flag.load(std::memory_order_relaxed) == seen;
}

// The flag as a miss starts, before the drivers read the key: only a store
// whose read began at this very flag may make the file cached.
[[nodiscard]] inline std::int32_t BeginMiss(SharedFileCache& cache,
                                            int fileId) {
  return KeyNeededFlag(cache, fileId).load(std::memory_order_acquire);
}

// Stores the file and marks it cached, unless a reset or another store
// moved its flag since `missedAt`: then the block is left as it was, or
// the slot rewritten but the file left needing the key. True when cached.
bool StoreCachedFile(SharedFileCache& cache, int fileId, std::int32_t missedAt,
                     const unsigned char* fileBuffer, int fileLength);
void MarkAllNeedKey(SharedFileCache& cache);

}  // namespace vorn
