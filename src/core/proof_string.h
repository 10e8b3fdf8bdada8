// SPDX-License-Identifier: Apache-2.0
// The proof string: a text enciphered under a key folded from a key text,
// in lower-case hex.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/des_key_schedule.h"

namespace vorn {

// "%d" of any int takes at most this many characters.
inline constexpr std::size_t kNumberTextMax = 11;

// The text a module's proof is made of, before it is lower-cased: "%d" of
// number, the module's path, then the suffix. `out` holds at least
// kNumberTextMax + path.size() + suffix.size() bytes; no terminator is
// written. Returns the text's length.
std::size_t WriteProofText(int number, std::string_view path,
                           std::string_view suffix, char* out);

// XORs keyText into `key` in 8-byte chunks; the caller zero-fills key.
void KeyFromKeyText(std::string_view keyText, unsigned char key[8]);

// Characters of the proof of a text of `textLength` bytes: 16 hex digits per
// 8-byte block, and one digit more when the last block is short.
constexpr std::size_t ProofLength(std::size_t textLength) {
  return 16 * ((textLength + 7) / 8) + (textLength % 8 != 0 ? 1 : 0);
}

// The 16 lower-case hex digits of one enciphered block; returns their end.
char* WriteHexBlock(const unsigned char block[8], char* out);

// Writes the ProofLength(text.size()) characters of the proof of `text`,
// no terminator, with either DES of the core (DesKeySchedule, or
// CompactDes where a module's size counts). An empty text writes nothing
// and leaves the schedule alone.
template <typename Des>
void WriteProofString(Des& des, std::string_view keyText, std::string_view text,
                      char* out) {
  if (text.empty()) return;
  unsigned char key[8] = {};
  KeyFromKeyText(keyText, key);
  des.MakeKeySchedule(key);
  for (std::size_t pos = 0; pos < text.size(); pos += 8) {
    unsigned char block[8] = {};
    const std::size_t chunk = text.size() - pos < 8 ? text.size() - pos : 8;
    std::memcpy(block, text.data() + pos, chunk);
    des.EncipherBlock(block);
    out = WriteHexBlock(block, out);
  }
  if (text.size() % 8 != 0) *out = static_cast<char>('0' + text.size() % 8);
}

// Lower-case hex of `text` enciphered in 8-byte blocks under the key folded
// from `keyText`; a short last block is zero-padded and followed by its
// length as one decimal digit. An empty text leaves the schedule alone.
std::string MakeProofString(DesKeySchedule& schedule, std::string_view keyText,
                            std::string_view text);

}  // namespace vorn
