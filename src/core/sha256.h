// SPDX-License-Identifier: Apache-2.0
// SHA-256 (FIPS 180-4), free of the C++ runtime so that the host kit can
// carry it into hosts written in C.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

inline constexpr std::size_t kSha256Size = 32;
// Lower-case hex of a digest, without terminator.
inline constexpr std::size_t kSha256HexLength = 2 * kSha256Size;

class Sha256 {
 public:
  void Update(const unsigned char* bytes, std::size_t count);
  // The digest of everything given; the object is spent afterwards.
  void Finish(unsigned char digest[kSha256Size]);

 private:
  void Compress(const unsigned char* block);

  std::uint32_t state_[8] = {0x6a09e667U, 0xbb67ae85U, 0x3c6ef372U,
                             0xa54ff53aU, 0x510e527fU, 0x9b05688cU,
                             0x1f83d9abU, 0x5be0cd19U};
  std::uint64_t length_ = 0;
  unsigned char block_[64] = {};
  std::size_t used_ = 0;
};

// Writes the kSha256HexLength lower-case hex digits of `digest`.
void WriteSha256Hex(const unsigned char digest[kSha256Size], char* out);

// True when `text` is exactly the hex of `digest`, in either case.
bool Sha256HexMatches(const unsigned char digest[kSha256Size],
                      const char* text);

}  // namespace vorn
