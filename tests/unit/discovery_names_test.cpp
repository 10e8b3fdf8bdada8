#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "drivers/discovery.h"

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

}  // namespace
}  // namespace vorn
