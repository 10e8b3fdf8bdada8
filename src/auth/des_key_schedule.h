#ifndef VORN_AUTH_DES_KEY_SCHEDULE_H_
#define VORN_AUTH_DES_KEY_SCHEDULE_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// DES encipher (ECB) and the proof string built on it. Encipher only.
class DesKeySchedule {
 public:
  // Round subkeys for `key`; the low bit of each key byte (parity) is ignored.
  void MakeKeySchedule(const unsigned char key[8]);

  // Rebuilds the schedule from `key` and enciphers `blockCount` 8-byte blocks
  // of `buffer` in place. Returns 0, touching nothing, if buffer is null or
  // blockCount < 1; otherwise 1.
  int EncipherBlocks(const unsigned char key[8], unsigned char* buffer,
                     int blockCount);

  // Lower-case hex of `text` enciphered in 8-byte blocks under the key folded
  // from `keyText`; a short last block is zero-padded and followed by its
  // length as one decimal digit.
  std::string MakeProofString(std::string_view keyText, std::string_view text);

  // XORs keyText into `key` in 8-byte chunks; the caller zero-fills key.
  static void KeyFromKeyText(std::string_view keyText, unsigned char key[8]);

  // Two words per round, round 1 first: S1,S3,S5,S7 then S2,S4,S6,S8 groups,
  // one 6-bit group per byte, most significant byte first.
  std::span<const std::uint32_t, 32> Words() const { return words_; }

 private:
  void EncipherBlock(unsigned char* block) const;

  std::array<std::uint32_t, 32> words_{};
};

}  // namespace vorn

#endif  // VORN_AUTH_DES_KEY_SCHEDULE_H_
