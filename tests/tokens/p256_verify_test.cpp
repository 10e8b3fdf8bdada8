// SPDX-License-Identifier: Apache-2.0
// The driver's ECDSA P-256 verification through the system's crypto
// (libcrypto on Linux, CNG on Windows) on known vectors: one signature by
// OpenSSL, and every way it must fail.
#include <gtest/gtest.h>

#include <cstring>

#include "system_crypto.h"
#include "token_config.h"

namespace key_pkcs11 {
namespace {

// SubjectPublicKeyInfo of key A (which signed) and of key B.
constexpr const char* kKeyA =
    "3059301306072a8648ce3d020106082a8648ce3d03010703420004049560254d1b4cd0"
    "c607f5dbde79b5f4b3cffd46946e6be862182f4f6c7f2118f6e84f669f6931aab2f816"
    "f858b253241a9c89ba4b50ddc6a6a370a5b4cf4733";
constexpr const char* kKeyB =
    "3059301306072a8648ce3d020106082a8648ce3d03010703420004522d6f8e80079875"
    "165d6cadbd1b41c6366e3e2e3e0bea6ba1c6e16d088b601d632ecd40c78c34e7d196db"
    "940b98c6b78078d28c645fbc8330db38292b6f8a69";
// SHA-256 of "VornManage test vector", and A's signature of it, r || s.
constexpr const char* kDigest =
    "f5367543e1d7fd6f748799ae8b265f82ec8bf4a9816189a933001e312eb7c32c";
constexpr const char* kSignature =
    "de13992758572e1241b923441ae38b163f74be243f41816ccf5ff41671121e4c"
    "e968a64a2b0624470468c93151b765d4b9913f11a4d794f93d4a2524af53fd50";

std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

struct VectorRow {
  const char* name;
  const char* key;
  std::size_t flipDigestByte;     // 32: none
  std::size_t flipSignatureByte;  // 64: none
  bool valid;
};

class P256VerifyTest : public testing::TestWithParam<VectorRow> {};

TEST_P(P256VerifyTest, JudgesTheVector) {
  const VectorRow& row = GetParam();
  P256Point point{};
  ASSERT_TRUE(ParsePublicKey(row.key, point));
  std::vector<unsigned char> digest = Bytes(kDigest);
  std::vector<unsigned char> signature = Bytes(kSignature);
  if (row.flipDigestByte < digest.size()) digest[row.flipDigestByte] ^= 1;
  if (row.flipSignatureByte < signature.size()) {
    signature[row.flipSignatureByte] ^= 0x80;
  }
  EXPECT_EQ(VerifyP256(point, digest.data(), signature), row.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, P256VerifyTest,
    testing::Values(VectorRow{"signed", kKeyA, 32, 64, true},
                    VectorRow{"other_key", kKeyB, 32, 64, false},
                    VectorRow{"digest_changed", kKeyA, 31, 64, false},
                    VectorRow{"r_changed", kKeyA, 32, 0, false},
                    VectorRow{"s_changed", kKeyA, 32, 63, false}),
    [](const testing::TestParamInfo<VectorRow>& row) {
      return std::string(row.param.name);
    });

TEST(P256Verify, RefusesASignatureOfAnotherLengthAndAPointOffTheCurve) {
  P256Point point{};
  ASSERT_TRUE(ParsePublicKey(kKeyA, point));
  const std::vector<unsigned char> digest = Bytes(kDigest);
  std::vector<unsigned char> signature = Bytes(kSignature);
  signature.pop_back();
  EXPECT_FALSE(VerifyP256(point, digest.data(), signature));
  point[64] ^= 1;  // Y no longer fits X
  EXPECT_FALSE(VerifyP256(point, digest.data(), Bytes(kSignature)));
}

TEST(P256Verify, GivesFreshRandomBytes) {
  unsigned char first[32] = {};
  unsigned char second[32] = {};
  ASSERT_TRUE(SystemRandom(first, sizeof first));
  ASSERT_TRUE(SystemRandom(second, sizeof second));
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
}

}  // namespace
}  // namespace key_pkcs11
