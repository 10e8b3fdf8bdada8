// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

// DES_ecb_encrypt is deprecated in OpenSSL 3 but is what we compare against.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/des_key_schedule.h"

namespace vorn {
namespace {

using Block = std::array<unsigned char, 8>;

Block RandomBlock(std::mt19937& rng) {
  Block block{};
  for (auto& b : block) b = static_cast<unsigned char>(rng() & 0xFFU);
  return block;
}

std::string ToHex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

// Takes the data by value and enciphers that copy in place. The size must be a multiple of 8, or
// the last block would read past the end.
std::vector<unsigned char> OpenSslEncipher(const Block& key,
                                           std::vector<unsigned char> data) {
  DES_cblock keyBlock;
  for (std::size_t i = 0; i < 8; ++i) keyBlock[i] = key[i];
  DES_key_schedule schedule;
  // The unchecked call accepts keys with wrong parity or weak keys; random keys seldom have the
  // right parity in all eight bytes.
  DES_set_key_unchecked(&keyBlock, &schedule);
  for (std::size_t pos = 0; pos < data.size(); pos += 8) {
    DES_cblock in;
    DES_cblock out;
    for (std::size_t i = 0; i < 8; ++i) in[i] = data[pos + i];
    DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
    for (std::size_t i = 0; i < 8; ++i) data[pos + i] = out[i];
  }
  return data;
}

std::vector<unsigned char> OurEncipher(const Block& key,
                                       std::vector<unsigned char> data) {
  DesKeySchedule schedule;
  const int blocks = static_cast<int>(data.size() / 8);
  EXPECT_EQ(schedule.EncipherBlocks(key.data(), data.data(), blocks), 1);
  return data;
}

TEST(DesAgainstOpenSsl, RandomKeysBlocksAndParityVariants) {
  std::mt19937 rng(0x5eed);
  for (int trial = 0; trial < 2000; ++trial) {
    const Block key = RandomBlock(rng);
    std::vector<unsigned char> data(8 * (1 + rng() % 4));
    for (auto& b : data) b = static_cast<unsigned char>(rng() & 0xFFU);
    Block parityVariant = key;
    const auto parityFlips = rng();
    for (std::size_t i = 0; i < 8; ++i) {
      // Bit i of parityFlips decides whether the lowest bit of key byte i changes: 0x05 flips it
      // in bytes 0 and 2.
      parityVariant[i] ^= static_cast<unsigned char>((parityFlips >> i) & 1U);
    }
    const std::vector<unsigned char> expected = OpenSslEncipher(key, data);
    for (const Block& k : {key, parityVariant}) {
      ASSERT_EQ(ToHex(OurEncipher(k, data).data(), data.size()),
                ToHex(expected.data(), expected.size()))
          << "key " << ToHex(k.data(), 8) << ", plaintext "
          << ToHex(data.data(), data.size());
    }
  }
}

}  // namespace
}  // namespace vorn
