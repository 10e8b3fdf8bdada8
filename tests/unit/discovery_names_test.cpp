// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "core/driver_list.h"

namespace vorn {
namespace {

using namespace std::string_literals;

struct NameCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

class RememberedName : public testing::TestWithParam<NameCase> {};

TEST_P(RememberedName, IsTheBytesUpToZeroAndPlain) {
  EXPECT_EQ(RememberedNameFromBytes(GetParam().bytes), GetParam().expected);
}

// The s suffix makes a std::string that keeps the bytes behind an embedded zero; a plain literal
// would be cut there before the function saw them. A name with a slash, backslash or colon, and
// the names "." and "..", come back empty, while spaces and line ends are kept as part of the
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RememberedName,
    testing::Values(NameCase{"Plain", "key_a.dll", "key_a.dll"},
                    NameCase{"KeepsALineEnd", "key_a.dll\r\n", "key_a.dll\r\n"},
                    NameCase{"KeepsSpaces", " key_a.dll ", " key_a.dll "},
                    NameCase{"StopsAtZero", "key_a.dll\0junk"s, "key_a.dll"},
                    NameCase{"FirstByteZero", "\0key_a.dll"s, ""},
                    NameCase{"NotMatchingThePatternStillListed", "other.txt",
                             "other.txt"},
                    NameCase{"NoTerminatorIn200", std::string(200, 'k'),
                             std::string(200, 'k')},
                    NameCase{"BackslashRefused", "..\\key_x.dll", ""},
                    NameCase{"SlashRefused", "../key_x.dll", ""},
                    NameCase{"ColonRefused", "C:key_x.dll", ""},
                    NameCase{"DotRefused", ".", ""},
                    NameCase{"DotDotRefused", "..", ""}),
    test::CaseName());

// Letter case as a plain ASCII folding; the platforms' own comparisons are
// tested with the platform.
bool AsciiNamesEqual(const std::string& a, const std::string& b) {
  auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // Leaving here on different lengths also keeps b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct OrderCase {
  const char* name;
  std::string remembered;
  std::vector<std::string> hits;
  std::vector<std::string> expected;
};

class ListingOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ListingOrder, IsTheRememberedDriverThenTheOtherHitsAsFound) {
  const OrderCase& c = GetParam();
  std::vector<std::string> listed;
  // The remembered name goes in first, so it stays listed even when no hit equals it;
  // AppendSearchHits then has to leave out the hit that does. With "KEY_A" and the hits key_a and
  // key_b, the list is KEY_A, key_b, in the remembered spelling.
  if (!c.remembered.empty()) listed.push_back(c.remembered);
  AppendSearchHits(listed, c.hits, c.remembered, AsciiNamesEqual);
  EXPECT_EQ(listed, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListingOrder,
    testing::Values(
        OrderCase{"NoneRemembered", "", {"key_b", "key_a"}, {"key_b", "key_a"}},
        OrderCase{"RememberedListedOnce",
                  "key_a",
                  {"key_b", "key_a", "key_c"},
                  {"key_a", "key_b", "key_c"}},
        OrderCase{"RememberedInOtherCase",
                  "KEY_A",
                  {"key_a", "key_b"},
                  {"KEY_A", "key_b"}},
        OrderCase{"RememberedButGone", "key_x", {"key_a"}, {"key_x", "key_a"}},
        OrderCase{"NoHits", "key_a", {}, {"key_a"}}),
    test::CaseName());

}  // namespace
}  // namespace vorn
