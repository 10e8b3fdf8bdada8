// Key files read once, served to every process from one shared block.
#pragma once

#include <cstdint>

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

// The one block of all processes; provided by the platform.
SharedFileCache& SharedBlock();

// True and the bytes copied when the file is cached.
bool CopyCachedFile(SharedFileCache& cache, int fileId,
                    unsigned char* fileBuffer, int fileLength);
// Bytes first, flag last: whoever sees the flag at 0 sees the bytes.
void StoreCachedFile(SharedFileCache& cache, int fileId,
                     const unsigned char* fileBuffer, int fileLength);
void MarkAllNeedKey(SharedFileCache& cache);

}  // namespace vorn
