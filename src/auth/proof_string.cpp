#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "auth/des_key_schedule.h"

namespace vorn {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(const unsigned char* bytes, std::size_t count,
               std::string& out) {
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 0x0FU]);
  }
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
  proof.reserve(16 * ((text.size() + 7) / 8) + 1);
  for (std::size_t pos = 0; pos < text.size(); pos += 8) {
    unsigned char block[8] = {};
    const std::string_view chunk = text.substr(pos, 8);
    std::memcpy(block, chunk.data(), chunk.size());
    EncipherBlock(block);
    AppendHex(block, sizeof block, proof);
  }
  if (rest != 0) proof.push_back(static_cast<char>('0' + rest));
  return proof;
}

}  // namespace vorn
