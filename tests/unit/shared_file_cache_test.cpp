/*
 * Pins down the layout of the shared block and the meaning of its keyNeeded flags. Each behaviour
 * test copies kFreshSharedFileCache, so none sees what another stored. StoreCachedFile makes a
 * file available to CopyCachedFile, and MarkAllNeedKey withdraws them all again.
 */
#include "core/shared_file_cache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace vorn {
namespace {

TEST(SharedFileCacheLayout, SlotsThenFlagsAndNothingElse) {
  // The slots take 7168 bytes and the flags the other 28, which leaves no room for padding or a
  // further field.
  EXPECT_EQ(sizeof(SharedFileCache), 7196u);
  EXPECT_EQ(offsetof(SharedFileCache, slots), 0u);
  EXPECT_EQ(offsetof(SharedFileCache, keyNeeded), 7168u);
  for (int i = 0; i < kKeyFileCount; ++i) {
    EXPECT_EQ(kFreshSharedFileCache.keyNeeded[i], 1);
    for (unsigned char byte : kFreshSharedFileCache.slots[i]) {
      ASSERT_EQ(byte, 0);
    }
  }
}

TEST(SharedFileCache, AFreshBlockServesNothing) {
  SharedFileCache cache = kFreshSharedFileCache;
  unsigned char buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(CopyCachedFile(cache, 3, buffer, 8));
  EXPECT_EQ(buffer[0], 9);
}

TEST(SharedFileCache, StoreServesTheSlotAtAnyLength) {
  SharedFileCache cache = kFreshSharedFileCache;
  const unsigned char stored[4] = {1, 2, 3, 4};
  StoreCachedFile(cache, 3, stored, 4);
  // Asking for 6 bytes after storing 4 succeeds: the last two come from the slot, still zero from
  // the fresh block.
  std::vector<unsigned char> buffer(6, 9);
  EXPECT_TRUE(CopyCachedFile(cache, 3, buffer.data(), 6));
  EXPECT_EQ(buffer, (std::vector<unsigned char>{1, 2, 3, 4, 0, 0}));
  EXPECT_FALSE(CopyCachedFile(cache, 2, buffer.data(), 6))
      << "other files stay uncached";
}

TEST(SharedFileCache, ResetKeepsBytesButServesNone) {
  SharedFileCache cache = kFreshSharedFileCache;
  const unsigned char stored[2] = {7, 8};
  for (int i = 0; i < kKeyFileCount; ++i) StoreCachedFile(cache, i, stored, 2);
  // Only the flags change here, so the old bytes stay in the slots.
  MarkAllNeedKey(cache);
  unsigned char buffer[2] = {};
  for (int i = 0; i < kKeyFileCount; ++i) {
    EXPECT_FALSE(CopyCachedFile(cache, i, buffer, 2));
    EXPECT_EQ(cache.slots[i][0], 7);
    EXPECT_EQ(cache.keyNeeded[i], 1);
  }
}

TEST(SharedFileCache, LengthZeroStillMarksCached) {
  SharedFileCache cache = kFreshSharedFileCache;
  const unsigned char none[1] = {42};
  // With length 0 the 42 is not copied, yet the file counts as cached.
  StoreCachedFile(cache, 0, none, 0);
  unsigned char buffer[4] = {5, 5, 5, 5};
  EXPECT_TRUE(CopyCachedFile(cache, 0, buffer, 4));
  EXPECT_EQ(buffer[0], 0);
}

}  // namespace
}  // namespace vorn
