// SPDX-License-Identifier: Apache-2.0
#include "core/error_text.h"

#include <cstring>

namespace vorn {

namespace {
std::size_t Length(const ErrorTextBuffer& text) {
  return strnlen(text.bytes.data(), kErrorTextSize);
}
}  // namespace

// Every byte past the text is a zero already (appends only ever write up to
// a new terminator), so only the text itself needs clearing: a request
// fills no 4 KiB.
void ClearErrorText(ErrorTextBuffer& text) {
  std::memset(text.bytes.data(), 0, Length(text));
}

void AppendErrorText(ErrorTextBuffer& text, std::string_view message) {
  // A message is taken up to its terminator, like a C string.
  message = message.substr(0, strnlen(message.data(), message.size()));
  const std::size_t n = message.size();
  if (n == 0) return;
  const std::size_t length = Length(text);
  if (length + n + 2 > kErrorTextSize) return;
  char* end = text.bytes.data() + length;
  std::memcpy(end, message.data(), n);
  end[n] = '\0';
  if (length + n + 4 < kErrorTextSize) std::memcpy(end + n, "\r\n", 3);
}

void CopyErrorText(ErrorTextBuffer& text, char* errBuffer, int* errSize) {
  // No size to read or report: a host's slip, not a reason to fault.
  if (errSize == nullptr) return;
  text.bytes.back() = '\0';
  int need = static_cast<int>(Length(text)) + 1;
  if (errBuffer == nullptr) {
    *errSize = need;
    return;
  }
  // A capacity below 1 would cut before the buffer: leave both alone.
  if (*errSize < 1) {
    *errSize = 0;
    return;
  }
  if (*errSize < need) {
    need = *errSize;
    text.bytes[static_cast<std::size_t>(need - 1)] = '\0';
  }
  std::memcpy(errBuffer, text.bytes.data(), static_cast<std::size_t>(need));
  *errSize = need;
}

}  // namespace vorn
