// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/des_compact.h"
#include "core/des_key_schedule.h"
#include "core/des_tables.h"
#include "des_vectors.inc"

namespace vorn {
namespace {

using Block = std::array<unsigned char, 8>;
using Words = std::array<std::uint32_t, 32>;

// Accepts exactly 16 uppercase hex digits; lowercase letters and any other length give nullopt.
std::optional<Block> ParseHexBlock(std::string_view hex) {
  if (hex.size() != 16) return std::nullopt;
  Block block{};
  for (std::size_t i = 0; i < 16; ++i) {
    const char c = hex[i];
    int nibble = 0;
    if (c >= '0' && c <= '9') {
      nibble = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      nibble = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // Moves the first digit up and adds the second: for "1F" the byte is 0x01 after the 1 and 0x1F
    // after the F.
    block[i / 2] = static_cast<unsigned char>(block[i / 2] << 4 | nibble);
  }
  return block;
}

// For literals in the tests. A bad one records a failure and yields a zero block, so the test goes
// on rather than reading an empty optional.
Block HexBlock(std::string_view hex) {
  const auto block = ParseHexBlock(hex);
  EXPECT_TRUE(block.has_value()) << hex;
  return block.value_or(Block{});
}

// Uses the same uppercase digits that ParseHexBlock accepts, so its output can be compared
// directly with the ciphertext text of a vector.
std::string ToHex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

std::string ToHex(const Block& block) { return ToHex(block.data(), 8); }

// Copies the words out, so a test can keep the state from before a call and compare it with the
// state after. Words() may give at most 32 words.
template <typename Des>
Words WordsOf(const Des& schedule) {
  Words words{};
  const auto span = schedule.Words();
  std::copy(span.begin(), span.end(), words.begin());
  return words;
}

// EncipherBlocks makes the schedule from the key itself, so a new object needs no MakeKeySchedule
// first. The block is a copy; the caller's plaintext stays as it was.
Block Encipher(const Block& key, Block block) {
  DesKeySchedule schedule;
  EXPECT_EQ(schedule.EncipherBlocks(key.data(), block.data(), 1), 1);
  return block;
}

// The mask reads like the hex of a key, with its top byte for block[0]. 0x0200000000000000 is
// shifted by 56 for i = 0 and changes just bit 1 of the first byte.
Block Xor(Block block, std::uint64_t mask) {
  for (std::size_t i = 0; i < 8; ++i) {
    block[i] ^= static_cast<unsigned char>(mask >> (56 - 8 * i));
  }
  return block;
}

// The library's DES through its own entry, the kits' through the steps the
// proof takes.
template <typename Des>
Block EncipherWith(const Block& key, Block block) {
  // The branch not taken is not instantiated, so a cipher needs just the calls of its own branch.
  // In the other one MakeKeySchedule must come before EncipherBlock, which takes no key.
  if constexpr (std::is_same_v<Des, DesKeySchedule>) {
    return Encipher(key, block);
  } else {
    Des des;
    des.MakeKeySchedule(key.data());
    des.EncipherBlock(block.data());
    return block;
  }
}

// Both ciphers of the core answer to every vector and key property below.
template <typename Des>
class DesCipher : public testing::Test {};

// Gives the typed suites readable names. Any type other than DesKeySchedule is called Compact, so
// a third cipher in the list would need a case here.
struct CipherName {
  template <typename Des>
  static std::string GetName(int) {
    return std::is_same_v<Des, DesKeySchedule> ? "Fast" : "Compact";
  }
};

using Ciphers = testing::Types<DesKeySchedule, CompactDes>;
TYPED_TEST_SUITE(DesCipher, Ciphers, CipherName);

Block RandomBlock(std::mt19937& rng) {
  Block block{};
  for (auto& b : block) b = static_cast<unsigned char>(rng() & 0xFFU);
  return block;
}

// ---- Published known-answer vectors ---------------------------------------

struct KnownAnswer {
  std::string section;
  int index = 0;  // 1-based within its section
  Block key{};
  Block plaintext{};
  // Kept as text because the check compares hex strings, which makes a mismatch readable.
  std::string ciphertext;
};

// counts keeps the sections in the order of the text, each with its number of good vectors. Lines
// that do not parse go to errors instead of stopping the parser.
struct ParsedVectors {
  std::vector<KnownAnswer> vectors;
  std::vector<std::pair<std::string, int>> counts;
  std::vector<std::string> errors;
};

void ParseVectorLine(std::string_view line, ParsedVectors& parsed) {
  // Three fields of 16 digits with single spaces between them: 16 + 1 + 16 + 1 + 16 = 50, with the
  // spaces at 16 and 33.
  const bool shaped = line.size() == 50 && line[16] == ' ' && line[33] == ' ';
  // A vector ahead of the first section header is an error too; counts.back() below needs at least
  // one section.
  if (!shaped || parsed.counts.empty()) {
    parsed.errors.emplace_back(line);
    return;
  }
  const auto key = ParseHexBlock(line.substr(0, 16));
  const auto plaintext = ParseHexBlock(line.substr(17, 16));
  const auto ciphertext = ParseHexBlock(line.substr(34));
  if (!key || !plaintext || !ciphertext) {
    parsed.errors.emplace_back(line);
    return;
  }
  // Both names refer into the last entry of counts, so ++count raises the section's total and also
  // gives this vector its 1-based index.
  auto& [section, count] = parsed.counts.back();
  parsed.vectors.push_back(
      {section, ++count, *key, *plaintext, std::string(line.substr(34))});
}

ParsedVectors ParseVectors(std::string_view text) {
  ParsedVectors parsed;
  while (!text.empty()) {
    // Without a newline find returns npos, and min turns that into the end of the text.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Skips the newline as well. On a last line "ab" without one, end is 2 and end + 1 is 3, which
    // min brings back to 2; removing more than is there would be undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // A section starts at 0, so one that holds no good vectors still shows up in counts.
      parsed.counts.emplace_back(line.substr(1, line.size() - 2), 0);
    } else {
      ParseVectorLine(line, parsed);
    }
  }
  return parsed;
}

TEST(DesKnownAnswer, ParsesEverySectionCompletely) {
  const ParsedVectors parsed = ParseVectors(kDesVectorsText);
  // The message is evaluated just when the check fails, and then errors has a first element.
  EXPECT_TRUE(parsed.errors.empty()) << "first bad line: " << parsed.errors[0];
  // Names, order and totals must all match, 235 vectors in all, so a section lost or cut short in
  // the text cannot pass unnoticed.
  const std::vector<std::pair<std::string, int>> expected = {
      {"variable-plaintext", 64}, {"inverse-permutation", 64},
      {"variable-key", 56},       {"permutation-operation", 32},
      {"substitution-table", 19},
  };
  EXPECT_EQ(parsed.counts, expected);
}

TYPED_TEST(DesCipher, EveryVectorEnciphersToItsCiphertext) {
  const ParsedVectors parsed = ParseVectors(kDesVectorsText);
  // With no vectors the loop below would check nothing and pass.
  ASSERT_FALSE(parsed.vectors.empty());
  for (const KnownAnswer& v : parsed.vectors) {
    EXPECT_EQ(ToHex(EncipherWith<TypeParam>(v.key, v.plaintext)), v.ciphertext)
        << "[" << v.section << "] vector " << v.index << ", key "
        << ToHex(v.key) << ", plaintext " << ToHex(v.plaintext);
  }
}

TYPED_TEST(DesCipher, ClassicWorkedExample) {
  EXPECT_EQ(ToHex(EncipherWith<TypeParam>(HexBlock("133457799BBCDFF1"),
                                          HexBlock("0123456789ABCDEF"))),
            "85E813540F0AB405");
}

TEST(DesCompact, AgreesWithTheFastOneOnRandomKeysAndBlocks) {
  std::mt19937 rng(20240612);
  for (int i = 0; i < 500; ++i) {
    const Block key = RandomBlock(rng);
    const Block plaintext = RandomBlock(rng);
    ASSERT_EQ(EncipherWith<CompactDes>(key, plaintext),
              EncipherWith<DesKeySchedule>(key, plaintext))
        << ToHex(key) << " " << ToHex(plaintext);
  }
}

TYPED_TEST(DesCipher, ParityBitsDoNotChangeTheCiphertext) {
  std::mt19937 rng(19);
  const Block key = RandomBlock(rng);
  const Block plaintext = RandomBlock(rng);
  const Block expected = EncipherWith<TypeParam>(key, plaintext);
  // The mask flips the lowest bit of each of the eight key bytes. The 0x02 mask after it flips a
  // bit the cipher does use, which shows that the comparison can tell keys apart.
  EXPECT_EQ(EncipherWith<TypeParam>(Xor(key, 0x0101010101010101), plaintext),
            expected);
  EXPECT_NE(EncipherWith<TypeParam>(Xor(key, 0x0200000000000000), plaintext),
            expected);
}

// ---- EncipherBlocks contract ----------------------------------------------

TEST(DesEncipherBlocks, RejectsBadArgumentsWithoutSideEffects) {
  struct Case {
    const char* name;
    bool nullBuffer;
    int blockCount;
  };
  const Case cases[] = {
      {"null buffer", true, 1},          {"null buffer, zero count", true, 0},
      {"zero count", false, 0},          {"negative count", false, -1},
      {"most negative", false, INT_MIN},
  };
  const Block scheduledKey = HexBlock("133457799BBCDFF1");
  const Block otherKey = HexBlock("0E329232EA6D0D73");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesKeySchedule schedule;
    schedule.MakeKeySchedule(scheduledKey.data());
    const Words before = WordsOf(schedule);
    Block buffer = HexBlock("0123456789ABCDEF");
    const Block original = buffer;
    unsigned char* target = c.nullBuffer ? nullptr : buffer.data();
    EXPECT_EQ(schedule.EncipherBlocks(otherKey.data(), target, c.blockCount),
              0);
    EXPECT_EQ(WordsOf(schedule), before);
    EXPECT_EQ(buffer, original);
  }
}

TEST(DesEncipherBlocks, SuccessReturnsOneAndKeepsTheNewSchedule) {
  const Block key = HexBlock("0E329232EA6D0D73");
  DesKeySchedule expected;
  expected.MakeKeySchedule(key.data());
  DesKeySchedule schedule;
  // Starts from a different key, so the final comparison holds only if EncipherBlocks replaced the
  // schedule and left the new one in place.
  schedule.MakeKeySchedule(HexBlock("133457799BBCDFF1").data());
  Block buffer{};
  EXPECT_EQ(schedule.EncipherBlocks(key.data(), buffer.data(), 1), 1);
  EXPECT_EQ(WordsOf(schedule), WordsOf(expected));
}

TEST(DesEncipherBlocks, ManyBlocksInOneCallEqualSingleCalls) {
  std::mt19937 rng(20240611);
  for (const int count : {1, 2, 3, 8, 33}) {
    SCOPED_TRACE(count);
    const Block key = RandomBlock(rng);
    std::vector<unsigned char> buffer;
    for (int i = 0; i < count; ++i) {
      const Block b = RandomBlock(rng);
      buffer.insert(buffer.end(), b.begin(), b.end());
    }
    std::vector<unsigned char> singles = buffer;
    DesKeySchedule schedule;
    ASSERT_EQ(schedule.EncipherBlocks(key.data(), buffer.data(), count), 1);
    // Enciphers the copy eight bytes at a time, each with a new object. Equal results show that no
    // block depends on the one before it or on its place in the buffer.
    for (std::size_t i = 0; i < singles.size(); i += 8) {
      DesKeySchedule single;
      ASSERT_EQ(single.EncipherBlocks(key.data(), &singles[i], 1), 1);
    }
    EXPECT_EQ(ToHex(buffer.data(), buffer.size()),
              ToHex(singles.data(), singles.size()));
  }
}

// ---- Key properties -------------------------------------------------------

TEST(DesKeys, ParityBitsAreIgnored) {
  // All eight parity bits, the first byte's alone, the last byte's alone, then bytes 1, 3, 5 and
  // 7, and bytes 0, 2 and 6, counted from 0.
  const std::uint64_t parityMasks[] = {
      0x0101010101010101, 0x0100000000000000, 0x0000000000000001,
      0x0001000100010001, 0x0100010000000100,
  };
  std::mt19937 rng(7);
  const Block plaintext = RandomBlock(rng);
  for (const Block& key :
       {HexBlock("133457799BBCDFF1"), RandomBlock(rng), RandomBlock(rng)}) {
    DesKeySchedule reference;
    reference.MakeKeySchedule(key.data());
    const Block expected = Encipher(key, plaintext);
    for (const std::uint64_t mask : parityMasks) {
      SCOPED_TRACE(ToHex(Xor(key, mask)));
      DesKeySchedule flipped;
      flipped.MakeKeySchedule(Xor(key, mask).data());
      // Comparing the schedules is stricter than comparing one ciphertext: equal words give equal
      // results for every plaintext.
      EXPECT_EQ(WordsOf(flipped), WordsOf(reference));
      EXPECT_EQ(Encipher(Xor(key, mask), plaintext), expected);
    }
    // Control: a real key bit does change the schedule.
    DesKeySchedule changed;
    changed.MakeKeySchedule(Xor(key, 0x0200000000000000).data());
    EXPECT_NE(WordsOf(changed), WordsOf(reference));
  }
}

TYPED_TEST(DesCipher, WeakKeysAreTheirOwnInverse) {
  // Hides the Encipher above, which always uses DesKeySchedule. Without this line the Compact run
  // would test the fast cipher again.
  const auto Encipher = EncipherWith<TypeParam>;
  std::mt19937 rng(11);
  for (const char* hex : {"0101010101010101", "FEFEFEFEFEFEFEFE",
                          "E0E0E0E0F1F1F1F1", "1F1F1F1F0E0E0E0E"}) {
    SCOPED_TRACE(hex);
    const Block key = HexBlock(hex);
    for (int i = 0; i < 4; ++i) {
      const Block plaintext = RandomBlock(rng);
      // A weak key gives the same subkey in all 16 rounds. Deciphering is enciphering with the
      // subkeys in reverse order, so here the two are the same and a second pass restores the
      // plaintext.
      EXPECT_EQ(Encipher(key, Encipher(key, plaintext)), plaintext);
    }
  }
  // Control: an ordinary key is not.
  const Block key = HexBlock("133457799BBCDFF1");
  const Block plaintext = RandomBlock(rng);
  EXPECT_NE(Encipher(key, Encipher(key, plaintext)), plaintext);
}

// The subkeys of one key in a pair are those of the other in reverse order, so enciphering with
// one deciphers what the other enciphered. Both orders are checked.
TYPED_TEST(DesCipher, SemiWeakPairsUndoEachOther) {
  const auto Encipher = EncipherWith<TypeParam>;
  const std::pair<const char*, const char*> pairs[] = {
      {"01FE01FE01FE01FE", "FE01FE01FE01FE01"},
      {"1FE01FE00EF10EF1", "E01FE01FF10EF10E"},
      {"01E001E001F101F1", "E001E001F101F101"},
      {"1FFE1FFE0EFE0EFE", "FE1FFE1FFE0EFE0E"},
      {"011F011F010E010E", "1F011F010E010E01"},
      {"E0FEE0FEF1FEF1FE", "FEE0FEE0FEF1FEF1"},
  };
  std::mt19937 rng(13);
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(first);
    const Block a = HexBlock(first);
    const Block b = HexBlock(second);
    const Block plaintext = RandomBlock(rng);
    EXPECT_EQ(Encipher(b, Encipher(a, plaintext)), plaintext);
    EXPECT_EQ(Encipher(a, Encipher(b, plaintext)), plaintext);
    // A cipher that left the block unchanged would pass the two checks above; this one rules it
    // out.
    EXPECT_NE(Encipher(a, plaintext), plaintext);
  }
}

// ---- Schedule layout --------------------------------------------------------

// Straight from the definition: one bit at a time, rotating from PC-1 output.
Words ReferenceSchedule(const Block& key) {
  // Numbers the key bits as the DES tables do, from 1 at the top bit of the first byte. Bit 1 is
  // byte 0 shifted by 7, bit 9 is byte 1 shifted by 7, and bit 64 is byte 7 shifted by 0.
  auto keyBit = [&](std::size_t n) {
    return (key[(n - 1) / 8] >> (7 - (n - 1) % 8)) & 1;
  };
  std::array<int, 56> cd{};
  for (std::size_t i = 0; i < 56; ++i) cd[i] = keyBit(des::kPc1[i]);
  Words words{};
  for (std::size_t round = 0; round < 16; ++round) {
    // cd is not updated from round to round, so this must be the total rotation up to this round,
    // not the step of the round alone.
    const std::size_t shift = des::kRotations[round];
    std::array<int, 56> rotated{};
    for (std::size_t i = 0; i < 28; ++i) {
      // The two halves of 28 bits turn separately: a bit leaving the front of one half comes back
      // at the end of the same half.
      rotated[i] = cd[(i + shift) % 28];
      rotated[28 + i] = cd[28 + (i + shift) % 28];
    }
    std::array<std::uint32_t, 8> groups{};
    for (std::size_t j = 0; j < 48; ++j) {
      // Collects six bits per group, first bit highest, so 000110 becomes 0x06. The table counts
      // from 1 and the array from 0, hence the - 1U.
      groups[j / 6] = groups[j / 6] << 1 |
                      static_cast<std::uint32_t>(rotated[des::kPc2[j] - 1U]);
    }
    // Groups at even places go into the first word of the round and those at odd places into the
    // second, one group per byte with its top two bits clear.
    words[2 * round] =
        groups[0] << 24 | groups[2] << 16 | groups[4] << 8 | groups[6];
    words[2 * round + 1] =
        groups[1] << 24 | groups[3] << 16 | groups[5] << 8 | groups[7];
  }
  return words;
}

TEST(DesSchedule, KnownSubkeysOfWorkedExample) {
  DesKeySchedule schedule;
  schedule.MakeKeySchedule(HexBlock("133457799BBCDFF1").data());
  const Words words = WordsOf(schedule);
  // K1 = 000110 110000 001011 101111 111111 000111 000001 110010
  EXPECT_EQ(words[0], 0x060B3F01U);
  // The second, fourth, sixth and eighth groups of K1: 110000, 101111, 000111 and 110010 are 30,
  // 2F, 07 and 32.
  EXPECT_EQ(words[1], 0x302F0732U);
  // K16 = 110010 110011 110110 001011 000011 100001 011111 110101
  EXPECT_EQ(words[30], 0x3236031FU);
  // Round 16 has index 15, so its words are 2 * 15 = 30 and 31.
  EXPECT_EQ(words[31], 0x330B2135U);
  EXPECT_EQ(words, ReferenceSchedule(HexBlock("133457799BBCDFF1")));
}

TEST(DesSchedule, MatchesBitByBitReferenceWithClearTopBits) {
  std::mt19937 rng(17);
  // Gathers every bit that was set in any word over all the keys.
  std::uint32_t seen = 0;
  for (int i = 0; i < 200; ++i) {
    const Block key = RandomBlock(rng);
    DesKeySchedule schedule;
    schedule.MakeKeySchedule(key.data());
    const Words words = WordsOf(schedule);
    ASSERT_EQ(words, ReferenceSchedule(key)) << ToHex(key);
    for (const std::uint32_t w : words) {
      // Each byte holds a six-bit group, so its top two bits must be 0.
      ASSERT_EQ(w & 0xC0C0C0C0U, 0U) << ToHex(key);
      seen |= w;
    }
  }
  // Each of the other bits was set at least once, so the clear top bits are not just the result of
  // words that are mostly zero.
  EXPECT_EQ(seen, 0x3F3F3F3FU);
}

TEST(DesCompact, ScheduleIsTheReferencesBitForBit) {
  std::mt19937 rng(23);
  for (int i = 0; i < 200; ++i) {
    const Block key = RandomBlock(rng);
    CompactDes compact;
    compact.MakeKeySchedule(key.data());
    DesKeySchedule fast;
    fast.MakeKeySchedule(key.data());
    // Checked against the reference as well as the fast schedule, so a mistake shared by both
    // ciphers would still show.
    ASSERT_EQ(WordsOf(compact), ReferenceSchedule(key)) << ToHex(key);
    ASSERT_EQ(WordsOf(compact), WordsOf(fast)) << ToHex(key);
  }
}

}  // namespace
}  // namespace vorn
