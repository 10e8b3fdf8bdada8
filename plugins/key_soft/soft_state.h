// SPDX-License-Identifier: Apache-2.0
// The emulated key and its text form; nothing here touches a file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "key_soft.h"

namespace key_soft {

inline constexpr int kFileCount = KEY_SOFT_FILE_COUNT;
inline constexpr std::size_t kFileSize = KEY_SOFT_FILE_SIZE;

struct KeyState {
  std::vector<std::uint32_t> id;  // two or four words
  std::int32_t check = 0;
  // Each file is kFileSize bytes; what is not stored here is zero.
  std::array<std::vector<unsigned char>, kFileCount> files;
};

KeyState DefaultState();

// Always the current version, trailing zero bytes of a file left out.
std::string FormatState(const KeyState& state);

struct Parsed {
  bool ok = false;
  KeyState state;
  std::string problem;  // why the text is not a key, when !ok
};
Parsed ParseState(std::string_view text);

}  // namespace key_soft
