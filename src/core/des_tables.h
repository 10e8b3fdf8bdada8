// SPDX-License-Identifier: Apache-2.0
#pragma once

// Bits are numbered as in FIPS 46: bit 1 is the most significant.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vorn::des {

// PC-1: key bit (1..64) feeding each bit of C (first 28) and D (last 28).
// clang-format off
inline constexpr std::array<std::uint8_t, 56> kPc1 = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4,
};
// clang-format on

// PC-2: bit of C||D (1..56) feeding each of the 48 subkey bits.
// clang-format off
inline constexpr std::array<std::uint8_t, 48> kPc2 = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32,
};
// clang-format on

// Left rotation of C and D for each round, counted from the PC-1 output.
inline constexpr std::array<std::uint8_t, 16> kRotations = {
    1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

// S-boxes as printed: [box][row][column].
inline constexpr std::uint8_t kSBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// P: input bit (1..32) for each output bit.
// clang-format off
inline constexpr std::array<std::uint8_t, 32> kP = {
    16,  7, 20, 21,
    29, 12, 28, 17,
     1, 15, 23, 26,
     5, 18, 31, 10,
     2,  8, 24, 14,
    32, 27,  3,  9,
    19, 13, 30,  6,
    22, 11,  4, 25,
};
// clang-format on

namespace internal {

// Inverse of a 1-based selection table: output index for each input bit,
// or -1 where the input bit is not selected.
template <std::size_t kIn, std::size_t kOut>
constexpr std::array<int, kIn> Invert(
    const std::array<std::uint8_t, kOut>& table) {
  std::array<int, kIn> inverse{};
  inverse.fill(-1);
  for (std::size_t i = 0; i < kOut; ++i) {
    inverse[table[i] - 1U] = static_cast<int>(i);
  }
  return inverse;
}

constexpr std::uint32_t RoundEntry(std::size_t box, unsigned input) {
  const unsigned row = ((input >> 4) & 2U) | (input & 1U);
  const unsigned column = (input >> 1) & 0xFU;
  const unsigned sOut = kSBoxes[box][row][column];
  const auto inverseP = Invert<32, 32>(kP);
  std::uint32_t permuted = 0;
  for (unsigned bit = 0; bit < 4; ++bit) {
    if (((sOut >> (3 - bit)) & 1U) != 0) {
      const auto out = static_cast<unsigned>(inverseP[4 * box + bit]);
      permuted |= 1U << (31 - out);
    }
  }
  return std::rotl(permuted, 1);
}

constexpr std::array<std::array<std::uint32_t, 64>, 8> MakeRoundTables() {
  std::array<std::array<std::uint32_t, 64>, 8> tables{};
  for (std::size_t box = 0; box < 8; ++box) {
    for (unsigned e = 0; e < 64; ++e) tables[box][e] = RoundEntry(box, e);
  }
  return tables;
}

// Entry [byte][v]: C||D (C in bits 55..28) for key byte `byte` = v << 1.
constexpr std::array<std::array<std::uint64_t, 128>, 8> MakePc1Tables() {
  const auto inverse = Invert<64, 56>(kPc1);
  std::array<std::array<std::uint64_t, 128>, 8> tables{};
  for (std::size_t byte = 0; byte < 8; ++byte) {
    for (unsigned v = 0; v < 128; ++v) {
      for (unsigned bit = 0; bit < 7; ++bit) {
        const int out = inverse[8 * byte + bit];
        if (((v >> (6 - bit)) & 1U) != 0 && out >= 0) {
          tables[byte][v] |= std::uint64_t{1} << (55 - out);
        }
      }
    }
  }
  return tables;
}

// Where subkey bit `bit` (0-based) lands in word0 << 32 | word1.
constexpr std::uint64_t SubkeyBitMask(int bit) {
  const int group = bit / 6;
  const int shift = 24 - 8 * (group / 2) + 5 - bit % 6;
  return std::uint64_t{1} << (shift + (group % 2 == 0 ? 32 : 0));
}

// Entry [chunk][v]: packed subkey bits taken from C||D bits 7*chunk+1.. = v.
constexpr std::array<std::array<std::uint64_t, 128>, 8> MakePc2Tables() {
  const auto inverse = Invert<56, 48>(kPc2);
  std::array<std::array<std::uint64_t, 128>, 8> tables{};
  for (std::size_t chunk = 0; chunk < 8; ++chunk) {
    for (unsigned v = 0; v < 128; ++v) {
      for (unsigned bit = 0; bit < 7; ++bit) {
        const int out = inverse[7 * chunk + bit];
        if (((v >> (6 - bit)) & 1U) != 0 && out >= 0) {
          tables[chunk][v] |= SubkeyBitMask(out);
        }
      }
    }
  }
  return tables;
}

}  // namespace internal

// Round tables S1..S8: S-box output for a 6-bit input, through P, rotl 1.
inline constexpr auto kRoundTables = internal::MakeRoundTables();

// PC-1 by key byte (parity bit dropped): contribution to C||D.
inline constexpr auto kPc1Tables = internal::MakePc1Tables();

// PC-2 by 7-bit slice of C||D: contribution to the round's two words.
inline constexpr auto kPc2Tables = internal::MakePc2Tables();

}  // namespace vorn::des
