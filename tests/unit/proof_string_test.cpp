// SPDX-License-Identifier: Apache-2.0
#include "core/proof_string.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {
namespace {

using Block = std::array<unsigned char, 8>;

std::string Proof(std::string_view keyText, std::string_view text) {
  DesKeySchedule schedule;
  return MakeProofString(schedule, keyText, text);
}

// Bytes from upper-case hex, e.g. "0131D961" -> "\x01\x31\xD9\x61".
std::string Bytes(std::string_view hex) {
  std::string bytes;
  // The bound i + 1 < size() leaves out an odd last digit and, unlike size() - 1, cannot wrap
  // round for an empty string.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(
        std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

std::string LowerHex(const unsigned char* bytes, std::size_t count) {
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    char two[3];
    // The width of 2 keeps the leading zero, so 0x0A gives "0a" and each byte takes exactly two
    // characters; the third char holds the terminator.
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  return hex;
}

// Folds a key text of any length into eight bytes by XOR of its 8-byte chunks; a short last chunk
// changes only the leading bytes. For "abcdefghxyz" the first byte is 0x61 ^ 0x78 = 0x19, and the
// last five stay "defgh".
Block FoldedKey(std::string_view keyText) {
  Block key{};
  for (std::size_t pos = 0; pos < keyText.size(); pos += 8) {
    const std::string_view chunk = keyText.substr(pos, 8);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      key[i] ^= static_cast<unsigned char>(chunk[i]);
    }
  }
  return key;
}

// Built block by block on EncipherBlocks, without MakeProofString.
std::string ExpectedProof(std::string_view keyText, std::string_view text) {
  const Block key = FoldedKey(keyText);
  std::string proof;
  for (std::size_t pos = 0; pos < text.size(); pos += 8) {
    const std::string_view chunk = text.substr(pos, 8);
    // Starting from zeros gives a short last chunk its padding.
    Block block{};
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      block[i] = static_cast<unsigned char>(chunk[i]);
    }
    DesKeySchedule schedule;
    // The block is enciphered in place, so it holds the ciphertext when it is turned into hex
    // below.
    EXPECT_EQ(schedule.EncipherBlocks(key.data(), block.data(), 1), 1);
    proof += LowerHex(block.data(), block.size());
  }
  // The digit is the number of text bytes in the short last block. Nine bytes give two blocks, 32
  // hex digits and "1", 33 characters in all; eight bytes give 16 and no digit.
  if (text.size() % 8 != 0) proof += std::to_string(text.size() % 8);
  return proof;
}

std::string RandomBytes(std::mt19937& rng, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFFU);
  return bytes;
}

// An empty string passes too, so the callers check the proof's length first.
bool IsLowerHex(std::string_view s) {
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// ---- Shape ----------------------------------------------------------------

TEST(ProofString, EmptyTextGivesEmptyString) {
  for (const std::string_view keyText :
       {"", "k", "abcdefgh", "a much longer key text than eight"}) {
    EXPECT_EQ(Proof(keyText, ""), "") << keyText;
  }
  // Nothing is enciphered, so the schedule is not rebuilt either.
  const unsigned char key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  DesKeySchedule schedule;
  schedule.MakeKeySchedule(key);
  // The words are copied out here, so a rebuild of the schedule by the call below would show as a
  // difference.
  const std::vector<std::uint32_t> before(schedule.Words().begin(),
                                          schedule.Words().end());
  EXPECT_EQ(MakeProofString(schedule, "other key", ""), "");
  EXPECT_EQ(std::vector<std::uint32_t>(schedule.Words().begin(),
                                       schedule.Words().end()),
            before);
}

TEST(ProofString, LengthAndTrailingDigit) {
  struct Case {
    std::size_t textLength;
    std::size_t proofLength;
    char trailingDigit;  // '\0' when the text fills whole blocks
  };
  // For 21 bytes there are three blocks, so 48 hex digits, and 21 % 8 = 5 adds the digit '5',
  // which makes 49.
  const Case cases[] = {
      {1, 17, '1'}, {3, 17, '3'},  {7, 17, '7'},   {8, 16, '\0'},
      {9, 33, '1'}, {15, 33, '7'}, {16, 32, '\0'}, {21, 49, '5'},
  };
  const std::string source = "The quick brown fox jumps over the lazy dog";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.textLength);
    const std::string text = source.substr(0, c.textLength);
    const std::string proof = Proof("key text", text);
    ASSERT_EQ(proof.size(), c.proofLength);
    const std::size_t hexLength = 16 * ((c.textLength + 7) / 8);
    EXPECT_TRUE(IsLowerHex(std::string_view(proof).substr(0, hexLength)));
    if (c.trailingDigit != '\0') {
      EXPECT_EQ(proof.back(), c.trailingDigit);
    }
    EXPECT_EQ(proof, ExpectedProof("key text", text));
  }
}

TEST(ProofString, ShortBlockIsZeroPadded) {
  // The explicit length is needed because a string built from the bare literal would stop at the
  // first zero. The padded text fills its block and gets no digit, so the two proofs differ only
  // by the "3" that tells "abc" from "abc" with five real zeros.
  const std::string padded("abc\0\0\0\0\0", 8);
  EXPECT_EQ(Proof("pad key", "abc"), Proof("pad key", padded) + "3");
}

TEST(ProofString, OnlyLowerCaseHexBeforeTheDigit) {
  std::mt19937 rng(23);
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string text = RandomBytes(rng, length);
    // The remainder takes the key text through lengths 0 to 18, from empty to three chunks with a
    // short tail. The fixed seed gives the same texts and keys on every run.
    const std::string keyText = RandomBytes(rng, length % 19);
    const std::string proof = Proof(keyText, text);
    const std::size_t hexLength = 16 * ((length + 7) / 8);
    ASSERT_GE(proof.size(), hexLength);
    EXPECT_TRUE(IsLowerHex(std::string_view(proof).substr(0, hexLength)))
        << proof;
    EXPECT_EQ(proof, ExpectedProof(keyText, text));
  }
}

// Looks for a counter text whose ciphertext holds a byte below 0x10, since only such a byte shows
// whether the leading zero is kept. Byte i of the cipher takes characters 2 * i and 2 * i + 1 of
// the proof, so the zero must stand at 2 * i. The first find ends the test, and finding none in
// 1000 texts fails it rather than passing unchecked.
TEST(ProofString, CipherByteBelowSixteenKeepsItsLeadingZero) {
  const std::string keyText = "zero pad";
  const Block key = FoldedKey(keyText);
  for (int n = 0; n < 1000; ++n) {
    char text[9];
    // One letter and seven digits fill exactly one block, so the proof has 16 characters and no
    // trailing digit.
    std::snprintf(text, sizeof text, "n%07d", n);
    Block block{};
    for (std::size_t i = 0; i < 8; ++i) {
      block[i] = static_cast<unsigned char>(text[i]);
    }
    DesKeySchedule schedule;
    ASSERT_EQ(schedule.EncipherBlocks(key.data(), block.data(), 1), 1);
    for (std::size_t i = 0; i < 8; ++i) {
      if (block[i] >= 0x10) continue;
      const std::string proof = Proof(keyText, std::string_view(text, 8));
      ASSERT_EQ(proof.size(), 16U);
      EXPECT_EQ(proof[2 * i], '0') << proof;
      EXPECT_EQ(proof, LowerHex(block.data(), 8));
      return;
    }
  }
  FAIL() << "no text produced a cipher byte below 0x10";
}

// ---- Key text ---------------------------------------------------------------

TEST(ProofString, KeyFromKeyTextFoldsChunks) {
  struct Case {
    const char* name;
    std::string keyText;
    Block key;
  };
  // Equal chunks cancel out, which leaves only the tail 'Z' in the last case. In the two-chunk
  // case each lower-case letter meets its upper-case form, as in 0x61 ^ 0x41 = 0x20.
  const Case cases[] = {
      {"empty", "", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"one byte", "A", {0x41, 0, 0, 0, 0, 0, 0, 0}},
      {"high bytes", "\xFF\x80", {0xFF, 0x80, 0, 0, 0, 0, 0, 0}},
      {"eight bytes",
       "abcdefgh",
       {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68}},
      {"two chunks",
       "abcdefghABCDEFGH",
       {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
      {"chunk and short tail",
       "abcdefghxyz",
       {0x19, 0x1B, 0x19, 0x64, 0x65, 0x66, 0x67, 0x68}},
      {"cancelling chunks and a tail",
       "1234567812345678Z",
       {'Z', 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Block key{};
    KeyFromKeyText(c.keyText, key.data());
    EXPECT_EQ(key, c.key);
  }
}

TEST(ProofString, KeyTextFoldingAndParity) {
  const std::string text = "some text to prove";
  // The empty key text folds to the all-zero key. "Sixteen!" twice cancels to the same key, and
  // eight bytes of 0x01 differ from it only in the parity bits that DES ignores, so all three must
  // give one proof.
  const std::string base = Proof("", text);
  EXPECT_EQ(Proof("Sixteen!Sixteen!", text), base);
  EXPECT_EQ(Proof(std::string("\x01\x01\x01\x01\x01\x01\x01\x01"), text), base);
  // Low bits of key bytes are parity and do not matter; other bits do.
  EXPECT_EQ(Proof("abcdefgh", text), Proof("`cbedgfi", text));
  // 'a' and 'c' are 0x61 and 0x63, which differ in a bit above the parity bit, so the proof has to
  // change.
  EXPECT_NE(Proof("abcdefgh", text), Proof("cbcdefgh", text));
  EXPECT_NE(Proof("abcdefgh", text), base);
}

TEST(ProofString, IsDeterministic) {
  const std::string keyText = "determinism";
  const std::string text = "a text of twenty-three";
  // One schedule serves all three calls, with another key in between. A key left over from an
  // earlier call would make the second or third result differ from what a fresh schedule gives.
  DesKeySchedule schedule;
  const std::string first = MakeProofString(schedule, keyText, text);
  EXPECT_EQ(MakeProofString(schedule, "other key", "other text"),
            Proof("other key", "other text"));
  EXPECT_EQ(MakeProofString(schedule, keyText, text), first);
  EXPECT_EQ(Proof(keyText, text), first);
}

// ---- End to end against published vectors
// ------------------------------------

TEST(ProofString, EightByteKeyTextAndTextGiveTheCiphertext) {
  struct Case {
    const char* key;
    const char* plaintext;
    const char* ciphertext;
  };
  // Key and plaintext are eight raw bytes each, so the folding leaves the key as it is, and the
  // proof is the bare ciphertext in lower-case hex without a digit.
  const Case cases[] = {
      {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "690f5b0d9a26939b"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7a389d10354bd271"},
      {"3849674C2602319E", "51454B582DDF440A", "7178876e01f19b2a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Proof(Bytes(c.key), Bytes(c.plaintext)), c.ciphertext);
  }
  // Two blocks under one key are two ciphertexts, in order.
  EXPECT_EQ(Proof(Bytes("0101010101010101"),
                  Bytes("80000000000000004000000000000000")),
            "95f8a5e5dd31d900dd7f121ca5015619");
}

}  // namespace
}  // namespace vorn
