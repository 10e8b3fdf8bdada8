// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vorn {

// DES encipher (ECB) whose key schedule is taken straight from the printed
// tables, one bit at a time, where DesKeySchedule looks it up in 16 KiB of
// tables made for the purpose; the rounds are the same code. For the kits,
// linked into every driver and loaded with it per request, where a proof
// makes one schedule and the module's size costs more than the schedule's
// speed. Encipher only.
class CompactDes {
 public:
  // Round subkeys for `key`; the low bit of each key byte (parity) is ignored.
  void MakeKeySchedule(const unsigned char key[8]);

  // One 8-byte block in place under the current schedule.
  void EncipherBlock(unsigned char* block) const;

  // Laid out as DesKeySchedule::Words().
  std::span<const std::uint32_t, 32> Words() const { return words_; }

 private:
  std::array<std::uint32_t, 32> words_{};
};

}  // namespace vorn
