// SPDX-License-Identifier: Apache-2.0
// The failure text of a process: messages, each closed by CR LF while room
// is left, in one fixed buffer.
#pragma once

#include <array>
#include <string_view>

namespace vorn {

inline constexpr std::size_t kErrorTextSize = 4096;

struct ErrorTextBuffer {
  std::array<char, kErrorTextSize> bytes{};
};

void ClearErrorText(ErrorTextBuffer& text);
// Drops a message that does not fit whole; never cuts one.
void AppendErrorText(ErrorTextBuffer& text, std::string_view message);
// The export's work: a size query when errBuffer is null, otherwise a copy
// that cuts the stored text to a short capacity; nothing at all without a
// size.
void CopyErrorText(ErrorTextBuffer& text, char* errBuffer, int* errSize);

}  // namespace vorn
