/*
 * Fills and invalidates the slots that CopyCachedFile reads.
 */
#include "core/shared_file_cache.h"

namespace vorn {

void StoreCachedFile(SharedFileCache& cache, int fileId,
                     const unsigned char* fileBuffer, int fileLength) {
  std::memcpy(cache.slots[fileId], fileBuffer,
              static_cast<std::size_t>(fileLength));
  // The release store pairs with the acquire load in CopyCachedFile.
  KeyNeededFlag(cache, fileId).store(0, std::memory_order_release);
}

void MarkAllNeedKey(SharedFileCache& cache) {
  for (int fileId = 0; fileId < kKeyFileCount; ++fileId) {
    // Only flags change; the slot bytes stay as they were.
    KeyNeededFlag(cache, fileId).store(1, std::memory_order_release);
  }
}

}  // namespace vorn
