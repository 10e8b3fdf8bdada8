// SPDX-License-Identifier: Apache-2.0
// The proof string of any key text and text: its length follows the rule
// 16 * ceil(L / 8) + (L % 8 ? 1 : 0), it holds only lower-case hex digits
// and then the length digit 1 to 7, and every block agrees with OpenSSL's
// DES under the key folded from the key text.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <algorithm>
#include <cstring>

#include "core/proof_string.h"
#include "fuzz_check.h"

namespace {

std::string Hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}

std::string Expected(const std::string& keyText, const std::string& text) {
  DES_cblock key{};
  for (std::size_t i = 0; i < keyText.size(); ++i) {
    key[i % 8] ^= static_cast<unsigned char>(keyText[i]);
  }
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);
  std::string proof;
  for (std::size_t at = 0; at < text.size(); at += 8) {
    DES_cblock in{};
    DES_cblock out{};
    std::memcpy(in, text.data() + at,
                std::min<std::size_t>(8, text.size() - at));
    DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
    proof += Hex(out, sizeof out);
  }
  if (text.size() % 8 != 0) proof += static_cast<char>('0' + text.size() % 8);
  return proof;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::string keyText = in.Bytes(in.Byte() % 24);
  const std::string text = in.Rest();
  vorn::DesKeySchedule schedule;
  const std::string proof = MakeProofString(schedule, keyText, text);

  const std::size_t length = text.size();
  const std::size_t hexDigits = 16 * ((length + 7) / 8);
  VORN_FUZZ_CHECK(proof.size() == hexDigits + (length % 8 ? 1 : 0),
                  "text of %zu bytes gave a proof of %zu", length,
                  proof.size());
  VORN_FUZZ_CHECK(proof.find_first_not_of("0123456789abcdef") >= hexDigits,
                  "not hex: %s", proof.c_str());
  if (length % 8 != 0) {
    VORN_FUZZ_CHECK(proof.back() == static_cast<char>('0' + length % 8),
                    "length digit %c for %zu", proof.back(), length);
  }
  VORN_FUZZ_CHECK(proof == Expected(keyText, text), "DES differs: %s",
                  proof.c_str());
  return 0;
}
