// SPDX-License-Identifier: Apache-2.0
#include "core/sha256.h"

namespace vorn {
namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98U, 0x71374491U, 0xb5c0fbcfU, 0xe9b5dba5U, 0x3956c25bU,
    0x59f111f1U, 0x923f82a4U, 0xab1c5ed5U, 0xd807aa98U, 0x12835b01U,
    0x243185beU, 0x550c7dc3U, 0x72be5d74U, 0x80deb1feU, 0x9bdc06a7U,
    0xc19bf174U, 0xe49b69c1U, 0xefbe4786U, 0x0fc19dc6U, 0x240ca1ccU,
    0x2de92c6fU, 0x4a7484aaU, 0x5cb0a9dcU, 0x76f988daU, 0x983e5152U,
    0xa831c66dU, 0xb00327c8U, 0xbf597fc7U, 0xc6e00bf3U, 0xd5a79147U,
    0x06ca6351U, 0x14292967U, 0x27b70a85U, 0x2e1b2138U, 0x4d2c6dfcU,
    0x53380d13U, 0x650a7354U, 0x766a0abbU, 0x81c2c92eU, 0x92722c85U,
    0xa2bfe8a1U, 0xa81a664bU, 0xc24b8b70U, 0xc76c51a3U, 0xd192e819U,
    0xd6990624U, 0xf40e3585U, 0x106aa070U, 0x19a4c116U, 0x1e376c08U,
    0x2748774cU, 0x34b0bcb5U, 0x391c0cb3U, 0x4ed8aa4aU, 0x5b9cca4fU,
    0x682e6ff3U, 0x748f82eeU, 0x78a5636fU, 0x84c87814U, 0x8cc70208U,
    0x90befffaU, 0xa4506cebU, 0xbef9a3f7U, 0xc67178f2U};

constexpr char kHexDigits[] = "0123456789abcdef";

std::uint32_t Rotr(std::uint32_t value, unsigned count) {
  // count must stay within 1..31: at 0 the left shift would be by 32, which is undefined for a
  // 32-bit value.
  return value >> count | value << (32 - count);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void Sha256::Compress(const unsigned char* block) {
  std::uint32_t w[64];
  for (std::size_t i = 0; i < 16; ++i) {
    w[i] = static_cast<std::uint32_t>(block[4 * i]) << 24 |
           static_cast<std::uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 8 |
           static_cast<std::uint32_t>(block[4 * i + 3]);
  }
  // Each further word mixes four earlier ones, the nearest two back, so the words must be filled
  // in rising order. Sums wrap modulo 2^32, as the algorithm requires.
  for (std::size_t i = 16; i < 64; ++i) {
    const std::uint32_t s0 =
        Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 =
        Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t v[8];
  for (std::size_t i = 0; i < 8; ++i) v[i] = state_[i];
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint32_t s1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
    const std::uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const std::uint32_t t1 = v[7] + s1 + choose + kRoundConstants[i] + w[i];
    const std::uint32_t s0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
    const std::uint32_t majority =
        (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    // Runs from the top down so no value is overwritten before it is copied. The sums above need
    // the values from before this shift; afterwards v[4] holds the old v[3], to which t1 is added.
    for (std::size_t j = 7; j > 0; --j) v[j] = v[j - 1];
    v[4] += t1;
    v[0] = t1 + s0 + majority;
  }
  // Added to the old state, not stored over it, so each block's result depends on all blocks
  // before it.
  for (std::size_t i = 0; i < 8; ++i) state_[i] += v[i];
}

void Sha256::Update(const unsigned char* bytes, std::size_t count) {
  length_ += count;
  for (std::size_t i = 0; i < count; ++i) {
    block_[used_++] = bytes[i];
    if (used_ == sizeof block_) {
      Compress(block_);
      used_ = 0;
    }
  }
}

void Sha256::Finish(unsigned char digest[kSha256Size]) {
  // Taken before padding, since Update also counts the padding bytes in length_.
  const std::uint64_t bits = length_ * 8;
  const unsigned char one = 0x80;
  Update(&one, 1);
  // Zeros run until 8 bytes are left in a block. After 60 bytes of input, the 0x80 makes used_ 61,
  // three zeros complete that block, and 56 more start the next.
  const unsigned char zero = 0;
  while (used_ != 56) Update(&zero, 1);
  unsigned char tail[8];
  for (std::size_t i = 0; i < 8; ++i) {
    tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  }
  // These 8 bytes bring used_ from 56 to 64, so the last Compress happens here, before state_ is
  // read.
  Update(tail, sizeof tail);
  for (std::size_t i = 0; i < kSha256Size; ++i) {
    // Big-endian bytes of each word: i = 5 takes word 1 shifted right by 16, its second byte.
    digest[i] = static_cast<unsigned char>(state_[i / 4] >> (24 - 8 * (i % 4)));
  }
}

void WriteSha256Hex(const unsigned char digest[kSha256Size], char* out) {
  for (std::size_t i = 0; i < kSha256Size; ++i) {
    *out++ = kHexDigits[digest[i] >> 4];
    *out++ = kHexDigits[digest[i] & 0x0FU];
  }
}

bool Sha256HexMatches(const unsigned char digest[kSha256Size],
                      const char* text) {
  if (text == nullptr) return false;
  for (std::size_t i = 0; i < kSha256HexLength; ++i) {
    const int nibble = HexValue(text[i]);
    const unsigned expected =
        i % 2 == 0 ? digest[i / 2] >> 4 : digest[i / 2] & 0x0FU;
    // A short text ends in its terminator, which is no digit.
    if (nibble < 0 || static_cast<unsigned>(nibble) != expected) return false;
  }
  // Reached only after 64 matching digits, so this index is readable; anything longer is refused.
  return text[kSha256HexLength] == '\0';
}

}  // namespace vorn
