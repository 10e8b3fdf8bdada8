#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "auth/des_key_schedule.h"

namespace vorn {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

char* WriteHex(const unsigned char* bytes, std::size_t count, char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    *out++ = kHexDigits[bytes[i] >> 4];
    *out++ = kHexDigits[bytes[i] & 0x0FU];
  }
  return out;
}

}  // namespace

void DesKeySchedule::KeyFromKeyText(std::string_view keyText,
                                    unsigned char key[8]) {
  for (std::size_t i = 0; i < keyText.size(); ++i) {
    key[i % 8] ^= static_cast<unsigned char>(keyText[i]);
  }
}

std::string DesKeySchedule::MakeProofString(std::string_view keyText,
                                            std::string_view text) {
  std::string proof;
  // Leave the schedule alone, as the per-block encipher would.
  if (text.empty()) return proof;
  unsigned char key[8] = {};
  KeyFromKeyText(keyText, key);
  MakeKeySchedule(key);
  const std::size_t rest = text.size() % 8;
  proof.resize(16 * ((text.size() + 7) / 8) + (rest != 0 ? 1 : 0));
  char* out = proof.data();
  for (std::size_t pos = 0; pos < text.size(); pos += 8) {
    unsigned char block[8] = {};
    const std::string_view chunk = text.substr(pos, 8);
    std::memcpy(block, chunk.data(), chunk.size());
    EncipherBlock(block);
    out = WriteHex(block, sizeof block, out);
  }
  if (rest != 0) *out = static_cast<char>('0' + rest);
  return proof;
}

}  // namespace vorn
