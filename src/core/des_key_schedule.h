// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vorn {

// The sixteen round keys of one DES key, and DES encipher (ECB) under them.
// Encipher only.
class DesKeySchedule {
 public:
  // Round subkeys for `key`; the low bit of each key byte (parity) is ignored.
  void MakeKeySchedule(const unsigned char key[8]);

  // Rebuilds the schedule from `key` and enciphers `blockCount` 8-byte blocks
  // of `buffer` in place. False, touching nothing, if buffer is null or
  // blockCount < 1.
  [[nodiscard]] bool EncipherBlocks(const unsigned char key[8],
                                    unsigned char* buffer, int blockCount);

  // One 8-byte block in place under the current schedule.
  void EncipherBlock(unsigned char* block) const;

  // Two words per round, round 1 first: S1,S3,S5,S7 then S2,S4,S6,S8 groups,
  // one 6-bit group per byte, most significant byte first.
  std::span<const std::uint32_t, 32> Words() const { return words_; }

 private:
  std::array<std::uint32_t, 32> words_{};
};

}  // namespace vorn
