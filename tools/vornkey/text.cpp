// SPDX-License-Identifier: Apache-2.0
#include "text.h"

#include <charconv>
#include <cstring>

namespace vornkey {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::string Offset(std::size_t offset) {
  return Hex32(static_cast<std::uint32_t>(offset));
}

std::string DumpLine(const unsigned char* bytes, std::size_t offset,
                     std::size_t count) {
  std::string line = Offset(offset) + " ";
  std::string shown;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 8) line += ' ';
    if (i >= count) {
      line += "   ";
      continue;
    }
    unsigned char byte = bytes[offset + i];
    line += ' ';
    line += kHexDigits[byte >> 4];
    line += kHexDigits[byte & 0xf];
    shown += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
  }
  return line + "  |" + shown + "|";
}

}  // namespace

std::optional<long long> ParseInteger(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  int base = 10;
  // More than two characters are required, so a bare "0x" stays decimal and fails at the x. The
  // sign is already gone here: "-0x10" gives magnitude 16, then -16.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned long long magnitude = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  constexpr auto kMax = static_cast<unsigned long long>(INT64_MAX);
  // A negative number may reach magnitude 9223372036854775808, one more than the largest positive.
  // That magnitude does not fit a positive long long to negate, so INT64_MIN is returned directly
  // below.
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  if (!negative) return static_cast<long long>(magnitude);
  return magnitude == kMax + 1 ? INT64_MIN : -static_cast<long long>(magnitude);
}

std::optional<long long> ParseInRange(std::string_view text, long long low,
                                      long long high) {
  auto value = ParseInteger(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

std::optional<std::vector<unsigned char>> ParseHexBytes(std::string_view text) {
  std::vector<unsigned char> bytes;
  int high = -1;
  for (char c : text) {
    // Separators are skipped only while no digit is pending: "12:ab" gives two bytes, while "1 2"
    // fails.
    if (high < 0 && std::strchr(" :-", c) != nullptr) continue;
    int value = HexValue(c);
    if (value < 0) return std::nullopt;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<unsigned char>(high * 16 + value));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

std::string Hex32(std::uint32_t word) {
  std::string text(8, '0');
  for (std::size_t i = 8; i-- > 0; word >>= 4) text[i] = kHexDigits[word & 0xf];
  return text;
}

std::vector<std::string> HexDump(const unsigned char* bytes,
                                 std::size_t length) {
  std::vector<std::string> lines;
  bool starred = false;
  for (std::size_t offset = 0; offset < length; offset += 16) {
    std::size_t count = length - offset < 16 ? length - offset : 16;
    // Compares with the preceding 16 bytes of input; a short last row is not folded. 48 equal
    // bytes give one full row, one "*" and the length 00000030.
    bool repeat = offset > 0 && count == 16 &&
                  std::memcmp(bytes + offset, bytes + offset - 16, 16) == 0;
    if (repeat) {
      if (!starred) lines.push_back("*");
      starred = true;
      continue;
    }
    starred = false;
    lines.push_back(DumpLine(bytes, offset, count));
  }
  lines.push_back(Offset(length));
  return lines;
}

std::vector<std::string> Messages(std::string_view text) {
  std::vector<std::string> messages;
  while (!text.empty()) {
    std::size_t end = text.find("\r\n");
    // Without a CR LF, end is npos and substr takes the rest as the last message. A final CR LF
    // adds no empty message, but two in a row do.
    messages.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return messages;
}

}  // namespace vornkey
