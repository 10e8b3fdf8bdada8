// Key files read once, served to every process from one shared block.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

namespace vorn {

inline constexpr int kKeyFileCount = 7;
inline constexpr int kKeyFileSize = 1024;

// The layout every process maps: seven slots, then seven flags (not 0: the
// file must come from the key). Nothing else is in it.
struct alignas(4) SharedFileCache {
  unsigned char slots[kKeyFileCount][kKeyFileSize];
  std::int32_t keyNeeded[kKeyFileCount];
};
static_assert(sizeof(SharedFileCache) == 7196);

inline constexpr SharedFileCache kFreshSharedFileCache = {
    {}, {1, 1, 1, 1, 1, 1, 1}};

inline std::atomic_ref<std::int32_t> KeyNeededFlag(SharedFileCache& cache,
                                                   int fileId) {
  return std::atomic_ref<std::int32_t>(
      cache.keyNeeded[static_cast<std::size_t>(fileId)]);
}

// True and the bytes copied when the file is cached. Inline, so a cache hit
// in the exports is one flag test and one copy.
[[nodiscard]] inline bool CopyCachedFile(SharedFileCache& cache, int fileId,
                                         unsigned char* fileBuffer,
                                         int fileLength) {
  if (KeyNeededFlag(cache, fileId).load(std::memory_order_acquire) != 0) {
    return false;
  }
  std::memcpy(fileBuffer, cache.slots[fileId],
              static_cast<std::size_t>(fileLength));
  return true;
}

// Bytes first, flag last: whoever sees the flag at 0 sees the bytes.
void StoreCachedFile(SharedFileCache& cache, int fileId,
                     const unsigned char* fileBuffer, int fileLength);
void MarkAllNeedKey(SharedFileCache& cache);

}  // namespace vorn
