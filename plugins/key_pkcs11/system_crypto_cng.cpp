// SPDX-License-Identifier: Apache-2.0
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstring>

#include "system_crypto.h"

namespace key_pkcs11 {

namespace {

constexpr std::size_t kHalf = 32;

bool Succeeded(NTSTATUS status) { return status >= 0; }

// An algorithm provider and a key of it, closed when the object goes.
class P256Key {
 public:
  explicit P256Key(const P256Point& point) {
    if (!Succeeded(BCryptOpenAlgorithmProvider(
            &algorithm_, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
      algorithm_ = nullptr;
      return;
    }
    // BCRYPT_ECCKEY_BLOB then X and Y, without the point's 04.
    unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kHalf];
    BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kHalf};
    std::memcpy(blob, &header, sizeof header);
    std::memcpy(blob + sizeof header, point.data() + 1, 2 * kHalf);
    if (!Succeeded(BCryptImportKeyPair(algorithm_, nullptr,
                                       BCRYPT_ECCPUBLIC_BLOB, &key_, blob,
                                       sizeof blob, 0))) {
      key_ = nullptr;
    }
  }
  ~P256Key() {
    if (key_) BCryptDestroyKey(key_);
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  P256Key(const P256Key&) = delete;
  P256Key& operator=(const P256Key&) = delete;

  BCRYPT_KEY_HANDLE Handle() const { return key_; }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

}  // namespace

bool SystemRandom(unsigned char* bytes, std::size_t count) {
  return Succeeded(BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                                   BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

// CNG takes the token's r || s as it is.
bool VerifyP256(const P256Point& point, const unsigned char* digest,
                const std::vector<unsigned char>& signature) {
  if (signature.size() != 2 * kHalf) return false;
  P256Key key(point);
  if (!key.Handle()) return false;
  std::vector<unsigned char> hash(digest, digest + kHalf);
  std::vector<unsigned char> copy = signature;
  return Succeeded(BCryptVerifySignature(
      key.Handle(), nullptr, hash.data(), static_cast<ULONG>(hash.size()),
      copy.data(), static_cast<ULONG>(copy.size()), 0));
}

}  // namespace key_pkcs11
