// SPDX-License-Identifier: Apache-2.0
// The proof string's own steps, free of the C++ runtime so that the driver
// kit can carry them into drivers written in C.
#include <cstring>

#include "core/proof_string.h"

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

// "%d" of number; returns the end of what it wrote. By hand, as it is
// smaller in a driver than the standard conversion.
char* WriteDecimal(int number, char* out) {
  char digits[kNumberTextMax];
  std::size_t count = 0;
  // Counted as unsigned so the most negative number has its digits too.
  unsigned magnitude = number < 0 ? 0U - static_cast<unsigned>(number)
                                  : static_cast<unsigned>(number);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) *out++ = '-';
  while (count > 0) *out++ = digits[--count];
  return out;
}

}  // namespace

std::size_t WriteProofText(int number, std::string_view path,
                           std::string_view suffix, char* out) {
  char* at = WriteDecimal(number, out);
  std::memcpy(at, path.data(), path.size());
  at += path.size();
  std::memcpy(at, suffix.data(), suffix.size());
  return static_cast<std::size_t>(at - out) + suffix.size();
}

void KeyFromKeyText(std::string_view keyText, unsigned char key[8]) {
  for (std::size_t i = 0; i < keyText.size(); ++i) {
    key[i % 8] ^= static_cast<unsigned char>(keyText[i]);
  }
}

char* WriteHexBlock(const unsigned char block[8], char* out) {
  return WriteHex(block, 8, out);
}

}  // namespace vorn
