// SPDX-License-Identifier: Apache-2.0
// What switches the request trace on, and where its lines go. Pure: the
// caller reads the environment and the file beside the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::trace {

inline constexpr const char* kSwitchVariable = "VORN_TRACE";
inline constexpr const char* kSwitchFileName = "vorntrace.cfg";
// The most of the switch file that is read; its first line is the value.
inline constexpr std::size_t kSwitchFileMax = 4096;
inline constexpr std::uint64_t kDefaultMaxBytes = 16u << 20;
inline constexpr std::uint64_t kSmallestMaxBytes = 1u << 10;
// Long enough for a busy writer, short enough that a stuck one costs a
// request little: the line is then dropped and counted.
inline constexpr int kLockWaitMilliseconds = 200;

enum class Sink { kOff, kFile, kDebugChannel };

struct TraceSwitch {
  Sink sink = Sink::kOff;
  std::string path;  // for kFile
  std::uint64_t maxBytes = kDefaultMaxBytes;
  // Drivers put the host's values in their texts, so a text is kept only
  // when asked for ("texts=on"); otherwise its length.
  bool driverTexts = false;
  std::string source;   // where the value came from, for people
  std::string problem;  // what was wrong with the value; empty when none
};

// "PATH[;max=N[K|M|G]][;texts=on]", "debug[;texts=on]", or "" / "off" for
// no trace.
TraceSwitch ParseSwitch(std::string_view value);

// The variable wins when set and not empty; otherwise the file's first line.
TraceSwitch ChooseSwitch(const std::optional<std::string>& variable,
                         const std::optional<std::string>& fileBytes);

}  // namespace vorn::trace
