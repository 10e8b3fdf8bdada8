// SPDX-License-Identifier: Apache-2.0
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>

#include "system_crypto.h"

namespace key_pkcs11 {

namespace {

// Supplies random bytes from the kernel and checks P-256 signatures with libcrypto. VerifyP256
// wraps the configured point as a public key structure and re-encodes the token's signature as
// DER, the two forms libcrypto reads. The small deleters free libcrypto's objects on every way
// out.
struct FreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeContext {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct FreeSignature {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};

constexpr std::size_t kHalf = 32;

// libcrypto verifies the DER form, not the token's r || s.
std::vector<unsigned char> DerSignature(const std::vector<unsigned char>& raw) {
  // The caller must have checked that raw holds 64 bytes, as both halves are read unconditionally.
  std::unique_ptr<ECDSA_SIG, FreeSignature> signature(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(raw.data(), kHalf, nullptr);
  BIGNUM* s = BN_bin2bn(raw.data() + kHalf, kHalf, nullptr);
  // Only a successful ECDSA_SIG_set0 takes over r and s. Otherwise they are still ours to free,
  // and BN_free accepts null.
  if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  // The first call only measures: DER drops leading zeros and adds one before a high bit, so the
  // length varies, up to 72 bytes here. The second call writes and moves `out`, hence the separate
  // pointer.
  const int length = i2d_ECDSA_SIG(signature.get(), nullptr);
  if (length <= 0) return {};
  std::vector<unsigned char> der(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  i2d_ECDSA_SIG(signature.get(), &out);
  return der;
}

}  // namespace

bool SystemRandom(unsigned char* bytes, std::size_t count) {
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so it is called until
  // the buffer is full.
  while (count > 0) {
    const ssize_t got = getrandom(bytes, count, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

bool VerifyP256(const P256Point& point, const unsigned char* digest,
                const std::vector<unsigned char>& signature) {
  if (signature.size() != 2 * kHalf) return false;
  const std::string info = PublicKeyInfo(point);
  const auto* cursor = reinterpret_cast<const unsigned char*>(info.data());
  std::unique_ptr<EVP_PKEY, FreeKey> key(
      d2i_PUBKEY(nullptr, &cursor, static_cast<long>(info.size())));
  // ParsePublicKey checks only the form of the point, so one that libcrypto cannot take is found
  // here.
  if (!key) return false;
  std::unique_ptr<EVP_PKEY_CTX, FreeContext> context(
      EVP_PKEY_CTX_new(key.get(), nullptr));
  const std::vector<unsigned char> der = DerSignature(signature);
  if (!context || der.empty() || EVP_PKEY_verify_init(context.get()) != 1) {
    return false;
  }
  // Only 1 means valid; a mismatch gives 0 and an error may be negative, so a plain truth test
  // would not do.
  return EVP_PKEY_verify(context.get(), der.data(), der.size(), digest,
                         kHalf) == 1;
}

}  // namespace key_pkcs11
