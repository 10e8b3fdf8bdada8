#include "cache/shared_file_cache.h"

#include <atomic>
#include <cstring>

namespace vorn {

namespace {
std::atomic_ref<std::int32_t> Flag(SharedFileCache& cache, int fileId) {
  return std::atomic_ref<std::int32_t>(
      cache.keyNeeded[static_cast<std::size_t>(fileId)]);
}
}  // namespace

bool CopyCachedFile(SharedFileCache& cache, int fileId,
                    unsigned char* fileBuffer, int fileLength) {
  if (Flag(cache, fileId).load(std::memory_order_acquire) != 0) return false;
  std::memcpy(fileBuffer, cache.slots[fileId],
              static_cast<std::size_t>(fileLength));
  return true;
}

void StoreCachedFile(SharedFileCache& cache, int fileId,
                     const unsigned char* fileBuffer, int fileLength) {
  std::memcpy(cache.slots[fileId], fileBuffer,
              static_cast<std::size_t>(fileLength));
  Flag(cache, fileId).store(0, std::memory_order_release);
}

void MarkAllNeedKey(SharedFileCache& cache) {
  for (int fileId = 0; fileId < kKeyFileCount; ++fileId) {
    Flag(cache, fileId).store(1, std::memory_order_release);
  }
}

}  // namespace vorn
