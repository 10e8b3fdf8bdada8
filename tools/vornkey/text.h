// SPDX-License-Identifier: Apache-2.0
// Numbers and bytes as the command line gives them and as we print them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornkey {

// Decimal, or hex after "0x"; a leading '-' for either.
std::optional<long long> ParseInteger(std::string_view text);
// Within [low, high], or nothing.
std::optional<long long> ParseInRange(std::string_view text, long long low,
                                      long long high);

// Pairs of hex digits; ' ', ':' and '-' between pairs are ignored.
std::optional<std::vector<unsigned char>> ParseHexBytes(std::string_view text);

std::string Hex32(std::uint32_t word);

// Offset, sixteen bytes in hex, the same bytes as text; a run of equal
// lines is shown as "*"; the last line is the length.
std::vector<std::string> HexDump(const unsigned char* bytes,
                                 std::size_t length);

// The library's error text, one message a line (messages end with CR LF).
std::vector<std::string> Messages(std::string_view text);

}  // namespace vornkey
