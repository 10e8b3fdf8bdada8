// SPDX-License-Identifier: Apache-2.0
#include "core/shared_file_cache.h"

namespace vorn {

namespace {

// Each byte a release store: a reader whose copy sees one of them sees the
// flag that took the slot, and so a flag that moved.
void CopyIntoSlot(unsigned char* slot, const unsigned char* from,
                  std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    std::atomic_ref<unsigned char>(slot[i]).store(from[i],
                                                  std::memory_order_release);
  }
}

}  // namespace

// The store first takes the slot (a flag that says storing, which no other
// store can take and a reset keeps), so two stores never mix their bytes;
// a reset meanwhile moves the generation, and the store then gives the slot
// back still needing the key.
bool StoreCachedFile(SharedFileCache& cache, int fileId, std::int32_t missedAt,
                     const unsigned char* fileBuffer, int fileLength) {
  if ((missedAt & (kNeedsKey | kStoring)) != kNeedsKey) return false;
  std::atomic_ref<std::int32_t> flag = KeyNeededFlag(cache, fileId);
  std::int32_t expected = missedAt;
  const std::int32_t storing = NextFlag(missedAt, kNeedsKey | kStoring);
  if (!flag.compare_exchange_strong(expected, storing,
                                    std::memory_order_relaxed)) {
    return false;
  }
  CopyIntoSlot(cache.slots[fileId], fileBuffer,
               static_cast<std::size_t>(fileLength));
  expected = storing;
  if (flag.compare_exchange_strong(expected, NextFlag(storing, 0),
                                   std::memory_order_release,
                                   std::memory_order_relaxed)) {
    return true;
  }
  while (!flag.compare_exchange_weak(expected, NextFlag(expected, kNeedsKey),
                                     std::memory_order_release,
                                     std::memory_order_relaxed)) {
  }
  return false;
}

void MarkAllNeedKey(SharedFileCache& cache) {
  for (int fileId = 0; fileId < kKeyFileCount; ++fileId) {
    std::atomic_ref<std::int32_t> flag = KeyNeededFlag(cache, fileId);
    std::int32_t seen = flag.load(std::memory_order_relaxed);
    while (!flag.compare_exchange_weak(
        seen, NextFlag(seen, kNeedsKey | (seen & kStoring)),
        std::memory_order_release, std::memory_order_relaxed)) {
    }
  }
}

}  // namespace vorn
