// SPDX-License-Identifier: Apache-2.0
#include "core/contract.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "case_name.h"

namespace vorn {
namespace {

struct BlockNameCase {
  const char* name;
  unsigned user;
  unsigned long long device;
  unsigned long long inode;
  unsigned long long modified;
  const char* expected;
};

class SharedBlockNameTest : public testing::TestWithParam<BlockNameCase> {};

// Processes of other builds meet in the block only under the very name.
TEST_P(SharedBlockNameTest, IsTheUserAndTheLibraryFileAsLoaded) {
  const BlockNameCase& row = GetParam();
  EXPECT_EQ(SharedBlockName(row.user, row.device, row.inode, row.modified),
            row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SharedBlockNameTest,
    testing::Values(
        BlockNameCase{"Usual", 1000, 0x803, 0x1a2b, 0x10,
                      "/vornmanage-cache-1000-803-1a2b-10"},
        BlockNameCase{"Zeros", 0, 0, 0, 0, "/vornmanage-cache-0-0-0-0"},
        BlockNameCase{"Widest", UINT_MAX, ULLONG_MAX, ULLONG_MAX, ULLONG_MAX,
                      "/vornmanage-cache-4294967295-ffffffffffffffff-"
                      "ffffffffffffffff-ffffffffffffffff"}),
    test::CaseName());

}  // namespace
}  // namespace vorn
