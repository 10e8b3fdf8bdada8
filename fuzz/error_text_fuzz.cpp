// SPDX-License-Identifier: Apache-2.0
// Any sequence of appends, clears, copies and size queries against a model
// of the append rule and the copy: the text stays within 4094 characters
// with the last byte zero, and a copy writes only into its capacity (the
// host's buffer is a heap block of exactly that size).
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/error_text.h"
#include "fuzz_check.h"

namespace {

using vorn::kErrorTextSize;

void ModelAppend(std::string& model, std::string message) {
  message.resize(std::strlen(message.c_str()));
  const std::size_t n = message.size();
  if (n == 0 || model.size() + n + 2 > kErrorTextSize) return;
  const bool lineEnd = model.size() + n + 4 < kErrorTextSize;
  model += message;
  if (lineEnd) model += "\r\n";
}

void Copy(vorn::ErrorTextBuffer& text, std::string& model, int capacity) {
  const std::size_t room = static_cast<std::size_t>(std::max(capacity, 0));
  std::unique_ptr<char[]> host(new char[room]);
  int size = capacity;
  vorn::CopyErrorText(text, host.get(), &size);
  if (capacity < 1) {
    VORN_FUZZ_CHECK(size == 0, "capacity %d gave size %d", capacity, size);
    return;
  }
  if (static_cast<std::size_t>(capacity) < model.size() + 1) {
    model.resize(static_cast<std::size_t>(capacity) - 1);
  }
  VORN_FUZZ_CHECK(size == static_cast<int>(model.size()) + 1,
                  "capacity %d gave size %d for %zu characters", capacity, size,
                  model.size());
  VORN_FUZZ_CHECK(std::memcmp(host.get(), model.c_str(), model.size() + 1) == 0,
                  "copy differs from the text");
}

void Step(vorn::fuzz::Input& in, vorn::ErrorTextBuffer& text,
          std::string& model) {
  switch (in.Byte() % 5) {
    case 0: {  // a message from the input, zero bytes and all
      const std::size_t low = in.Byte();
      const std::string message = in.Bytes(low | (in.Byte() & 0x0FU) << 8);
      vorn::AppendErrorText(text, message);
      ModelAppend(model, message);
      break;
    }
    case 1: {  // a long run of one byte, to reach the end of the buffer
      const std::size_t length = static_cast<std::size_t>(in.Short() & 0x0FFF);
      const std::string message(length, static_cast<char>(in.Byte()));
      vorn::AppendErrorText(text, message);
      ModelAppend(model, message);
      break;
    }
    case 2:
      vorn::ClearErrorText(text);
      model.clear();
      break;
    case 3:
      Copy(text, model, in.Short() % 4200);
      break;
    default: {
      int size = in.Short();
      vorn::CopyErrorText(text, nullptr, &size);
      VORN_FUZZ_CHECK(size == static_cast<int>(model.size()) + 1,
                      "size query gave %d for %zu characters", size,
                      model.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  vorn::fuzz::Input in(data, size);
  auto text = std::make_unique<vorn::ErrorTextBuffer>();
  std::string model;
  while (!in.Done()) {
    Step(in, *text, model);
    const std::size_t length = strnlen(text->bytes.data(), kErrorTextSize);
    VORN_FUZZ_CHECK(model.size() <= kErrorTextSize - 2, "model %zu",
                    model.size());
    VORN_FUZZ_CHECK(text->bytes.back() == '\0', "last byte not zero");
    VORN_FUZZ_CHECK(
        length == model.size() &&
            std::memcmp(text->bytes.data(), model.data(), length) == 0,
        "text of %zu characters, model %zu", length, model.size());
  }
  return 0;
}
