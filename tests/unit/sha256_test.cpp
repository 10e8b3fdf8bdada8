// SPDX-License-Identifier: Apache-2.0
// SHA-256 against the published FIPS 180 examples, fed whole and in pieces
// that straddle the block and padding boundaries.
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

#include "case_name.h"

namespace vorn {
namespace {

// Feeds the message in steps of piece bytes, and std::min cuts the last step to what is left: 56
// bytes in pieces of 55 go in as 55 and then 1. An empty message never enters the loop, so Finish
// runs with no Update before it. The piece must not be 0, or the loop would not advance.
std::string HexDigest(const std::string& message, std::size_t piece) {
  Sha256 sha;
  const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
  for (std::size_t at = 0; at < message.size(); at += piece) {
    sha.Update(bytes + at, std::min(piece, message.size() - at));
  }
  unsigned char digest[kSha256Size];
  sha.Finish(digest);
  std::string hex(kSha256HexLength, '\0');
  WriteSha256Hex(digest, hex.data());
  return hex;
}

struct Example {
  std::string name;
  std::string message;
  std::string digest;
};

class Sha256Example : public testing::TestWithParam<Example> {};

TEST_P(Sha256Example, GivesThePublishedDigestHoweverItIsFed) {
  const Example& example = GetParam();
  // A piece one longer than the message hands it over in a single Update. 55 is the longest
  // message that still shares its 64-byte block with the padding byte and the 8-byte length; 63,
  // 64 and 65 end just before, on and just after a block boundary.
  for (const std::size_t piece :
       {example.message.size() + 1, std::size_t{1}, std::size_t{55},
        std::size_t{63}, std::size_t{64}, std::size_t{65}}) {
    EXPECT_EQ(HexDigest(example.message, piece), example.digest)
        << "fed in pieces of " << piece;
  }
}

// The lengths matter as much as the text: TwoBlocks has 56 bytes, one too many for the padding to
// fit in the same block, and Long has 112. MillionA is exactly 15625 blocks of 64, so its padding
// fills a block of its own.
INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha256Example,
    testing::Values(
        Example{
            "Empty", "",
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Example{
            "OneBlock", "abc",
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Example{
            "TwoBlocks",
            "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Example{
            "Long",
            "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
            "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        Example{"MillionA", std::string(1000000, 'a'),
                "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112c"
                "d0"}),
    test::CaseName{});

struct MatchCase {
  std::string name;
  std::string text;
  bool matches;
};

class Sha256Match : public testing::TestWithParam<MatchCase> {};

// The digest of "abc", whose hex is the OneBlock example's.
TEST_P(Sha256Match, TakesOnlyTheWholeDigestInEitherCase) {
  Sha256 sha;
  sha.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
  unsigned char digest[kSha256Size];
  sha.Finish(digest);
  EXPECT_EQ(Sha256HexMatches(digest, GetParam().text.c_str()),
            GetParam().matches);
}

const std::string kAbc =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The text must be plain ASCII, as hex is: std::toupper is undefined for a negative char.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(c));
  return text;
}

// Swaps the last character for another valid hex digit, so only the value can cause the mismatch;
// kAbc ends in d and gets e. The text must not be empty, since back() needs a character.
std::string LastDigitChanged(std::string text) {
  text.back() = text.back() == 'd' ? 'e' : 'd';
  return text;
}

// OneMore starts with all 64 right digits, so a comparison that stops there would wrongly accept
// it. Spaced keeps the length at 64 and puts a blank in place of the first digit, so the length
// alone cannot refuse it.
INSTANTIATE_TEST_SUITE_P(
    Sha256, Sha256Match,
    testing::Values(MatchCase{"Exact", kAbc, true},
                    MatchCase{"UpperCase", Upper(kAbc), true},
                    MatchCase{"LastDigitOff", LastDigitChanged(kAbc), false},
                    MatchCase{"OneShort", kAbc.substr(0, 63), false},
                    MatchCase{"OneMore", kAbc + "0", false},
                    MatchCase{"Spaced", " " + kAbc.substr(1), false},
                    MatchCase{"Empty", "", false}),
    test::CaseName{});

TEST(Sha256, RefusesANullText) {
  const unsigned char digest[kSha256Size] = {};
  EXPECT_FALSE(Sha256HexMatches(digest, nullptr));
}

}  // namespace
}  // namespace vorn
