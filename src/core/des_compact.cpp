// SPDX-License-Identifier: Apache-2.0
// Free of the C++ runtime, as the kits that carry it are.
#include "core/des_compact.h"

#include <cstddef>

#include "core/des_rounds.h"
#include "core/des_tables.h"

namespace vorn {
namespace {

constexpr std::uint64_t kMask28 = 0x0FFFFFFFU;

// Output bit i is bit table[i] (1 = most significant) of a value `width`
// bits wide, as the tables are printed.
template <std::size_t kOut>
std::uint64_t Select(std::uint64_t value, unsigned width,
                     const std::array<std::uint8_t, kOut>& table) {
  std::uint64_t out = 0;
  for (const std::uint8_t n : table)
    out = out << 1 | (value >> (width - n) & 1U);
  return out;
}

std::uint64_t Rotl28(std::uint64_t value, unsigned count) {
  return (value << count | value >> (28 - count)) & kMask28;
}

}  // namespace

void CompactDes::MakeKeySchedule(const unsigned char key[8]) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits = bits << 8 | key[i];
  const std::uint64_t cd = Select(bits, 64, des::kPc1);
  for (std::size_t round = 0; round < 16; ++round) {
    const unsigned shift = des::kRotations[round];
    const std::uint64_t subkey =
        Select(Rotl28(cd >> 28, shift) << 28 | Rotl28(cd & kMask28, shift), 56,
               des::kPc2);
    // Odd-numbered S-boxes' groups in the first word, even in the second.
    std::uint32_t pair[2] = {};
    for (unsigned group = 0; group < 8; ++group) {
      pair[group % 2] =
          pair[group % 2] << 8 |
          static_cast<std::uint32_t>(subkey >> (42 - 6 * group) & 0x3FU);
    }
    words_[2 * round] = pair[0];
    words_[2 * round + 1] = pair[1];
  }
}

void CompactDes::EncipherBlock(unsigned char* block) const {
  des::EncipherUnder(words_, block);
}

}  // namespace vorn
