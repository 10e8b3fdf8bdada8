// SPDX-License-Identifier: Apache-2.0
#include "core/shared_file_cache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "case_name.h"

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

// A whole miss: the flag taken, then the store.
bool Store(SharedFileCache& cache, int fileId, const unsigned char* bytes,
           int length) {
  return StoreCachedFile(cache, fileId, BeginMiss(cache, fileId), bytes,
                         length);
}

TEST(SharedFileCache, StoreServesTheSlotAtAnyLength) {
  SharedFileCache cache = kFreshSharedFileCache;
  const unsigned char stored[4] = {1, 2, 3, 4};
  EXPECT_TRUE(Store(cache, 3, stored, 4));
  std::vector<unsigned char> buffer(6, 9);
  EXPECT_TRUE(CopyCachedFile(cache, 3, buffer.data(), 6));
  EXPECT_EQ(buffer, (std::vector<unsigned char>{1, 2, 3, 4, 0, 0}));
  EXPECT_FALSE(CopyCachedFile(cache, 2, buffer.data(), 6))
      << "other files stay uncached";
}

TEST(SharedFileCache, ResetKeepsBytesButServesNone) {
  SharedFileCache cache = kFreshSharedFileCache;
  const unsigned char stored[2] = {7, 8};
  for (int i = 0; i < kKeyFileCount; ++i) Store(cache, i, stored, 2);
  MarkAllNeedKey(cache);
  unsigned char buffer[2] = {};
  for (int i = 0; i < kKeyFileCount; ++i) {
    EXPECT_FALSE(CopyCachedFile(cache, i, buffer, 2));
    EXPECT_EQ(cache.slots[i][0], 7);
    EXPECT_EQ(cache.keyNeeded[i] & kNeedsKey, kNeedsKey);
  }
}

TEST(SharedFileCache, LengthZeroStillMarksCached) {
  SharedFileCache cache = kFreshSharedFileCache;
  const unsigned char none[1] = {42};
  EXPECT_TRUE(Store(cache, 0, none, 0));
  unsigned char buffer[4] = {5, 5, 5, 5};
  EXPECT_TRUE(CopyCachedFile(cache, 0, buffer, 4));
  EXPECT_EQ(buffer[0], 0);
}

// A reset, or another store, between the start of a miss and its store.
struct OvertakenRow {
  std::string name;
  void (*overtake)(SharedFileCache& cache);
};

class SharedFileCacheOvertaken : public testing::TestWithParam<OvertakenRow> {};

TEST_P(SharedFileCacheOvertaken, StoreOfTheEarlierMissDoesNotCache) {
  SharedFileCache cache = kFreshSharedFileCache;
  const unsigned char old[3] = {'o', 'l', 'd'};
  const std::int32_t missedAt = BeginMiss(cache, 4);
  GetParam().overtake(cache);
  const std::int32_t after = cache.keyNeeded[4];
  unsigned char buffer[3] = {};
  const bool servedBefore = CopyCachedFile(cache, 4, buffer, 3);
  EXPECT_FALSE(StoreCachedFile(cache, 4, missedAt, old, 3));
  if (servedBefore) {
    EXPECT_TRUE(CopyCachedFile(cache, 4, buffer, 3));
    EXPECT_EQ(buffer[0], 'n') << "the later store's bytes must stay";
  } else {
    EXPECT_FALSE(CopyCachedFile(cache, 4, buffer, 3));
    EXPECT_EQ(cache.keyNeeded[4], after);
  }
  EXPECT_NE(cache.slots[4][0], 'o');
}

const OvertakenRow kOvertaken[] = {
    {"Reset", [](SharedFileCache& cache) { MarkAllNeedKey(cache); }},
    {"ResetTwice",
     [](SharedFileCache& cache) {
       MarkAllNeedKey(cache);
       MarkAllNeedKey(cache);
     }},
    {"AnotherStore",
     [](SharedFileCache& cache) {
       const unsigned char fresh[3] = {'n', 'e', 'w'};
       ASSERT_TRUE(Store(cache, 4, fresh, 3));
     }},
    {"AnotherStoreThenReset",
     [](SharedFileCache& cache) {
       const unsigned char fresh[3] = {'n', 'e', 'w'};
       ASSERT_TRUE(Store(cache, 4, fresh, 3));
       MarkAllNeedKey(cache);
     }},
};
INSTANTIATE_TEST_SUITE_P(Between, SharedFileCacheOvertaken,
                         testing::ValuesIn(kOvertaken), test::CaseName());

TEST(SharedFileCache, AStoreThatIsStillWritingKeepsOthersOut) {
  SharedFileCache cache = kFreshSharedFileCache;
  const unsigned char bytes[2] = {1, 2};
  const std::int32_t missedAt = BeginMiss(cache, 1);
  // As a store that took the slot and has not given it back.
  cache.keyNeeded[1] = NextFlag(missedAt, kNeedsKey | kStoring);
  EXPECT_FALSE(StoreCachedFile(cache, 1, BeginMiss(cache, 1), bytes, 2));
  MarkAllNeedKey(cache);
  EXPECT_EQ(cache.keyNeeded[1] & kStoring, kStoring)
      << "a reset must not free the slot under its store";
  EXPECT_FALSE(StoreCachedFile(cache, 1, BeginMiss(cache, 1), bytes, 2));
  EXPECT_EQ(cache.slots[1][0], 0);
  unsigned char buffer[2] = {};
  EXPECT_FALSE(CopyCachedFile(cache, 1, buffer, 2));
}

TEST(SharedFileCache, EveryChangeMovesTheFlag) {
  SharedFileCache cache = kFreshSharedFileCache;
  const unsigned char bytes[1] = {5};
  std::vector<std::int32_t> seen{cache.keyNeeded[2]};
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(Store(cache, 2, bytes, 1));
    seen.push_back(cache.keyNeeded[2]);
    EXPECT_EQ(seen.back() & (kNeedsKey | kStoring), 0) << "cached";
    MarkAllNeedKey(cache);
    seen.push_back(cache.keyNeeded[2]);
  }
  for (std::size_t i = 1; i < seen.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]);
  }
}

}  // namespace
}  // namespace vorn
