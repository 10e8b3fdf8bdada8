// SPDX-License-Identifier: Apache-2.0
#include "core/des_key_schedule.h"

#include <cstddef>
#include <cstdint>

#include "core/des_rounds.h"
#include "core/des_tables.h"

namespace vorn {
namespace {

constexpr std::uint32_t kMask28 = 0x0FFFFFFFU;

// At count 28, the last round's, the left part falls outside the mask and the value comes back
// unchanged.
std::uint32_t Rotl28(std::uint32_t value, unsigned count) {
  return ((value << count) | (value >> (28 - count))) & kMask28;
}

}  // namespace

void DesKeySchedule::MakeKeySchedule(const unsigned char key[8]) {
  std::uint64_t cd = 0;
  for (std::size_t i = 0; i < 8; ++i) cd |= des::kPc1Tables[i][key[i] >> 1];
  const auto c = static_cast<std::uint32_t>(cd >> 28);
  const auto d = static_cast<std::uint32_t>(cd) & kMask28;
  // Unrolled, the rotations become constants.
#pragma GCC unroll 16
  for (std::size_t round = 0; round < 16; ++round) {
    const unsigned shift = des::kRotations[round];
    const std::uint64_t rotated =
        std::uint64_t{Rotl28(c, shift)} << 28 | Rotl28(d, shift);
    std::uint64_t packed = 0;
    for (std::size_t chunk = 0; chunk < 8; ++chunk) {
      // Chunk 0 takes bits 55..49, chunk 7 bits 6..0. Each subkey bit comes from one slice, so OR
      // merges them.
      packed |= des::kPc2Tables[chunk][(rotated >> (49 - 7 * chunk)) & 0x7FU];
    }
    words_[2 * round] = static_cast<std::uint32_t>(packed >> 32);
    words_[2 * round + 1] = static_cast<std::uint32_t>(packed);
  }
}

bool DesKeySchedule::EncipherBlocks(const unsigned char key[8],
                                    unsigned char* buffer, int blockCount) {
  if (buffer == nullptr || blockCount < 1) return false;
  MakeKeySchedule(key);
  const auto count = static_cast<std::size_t>(blockCount);
  for (std::size_t i = 0; i < count; ++i) EncipherBlock(buffer + 8 * i);
  return true;
}

void DesKeySchedule::EncipherBlock(unsigned char* block) const {
  des::EncipherUnder(words_, block);
}

}  // namespace vorn
