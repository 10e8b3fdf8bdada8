// SPDX-License-Identifier: Apache-2.0
// One trace line: "<UTC time> pid=P tid=T <event> key=value ...", ASCII
// only, values with spaces or odd bytes quoted and escaped. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::trace {

class LineBuilder {
 public:
  LineBuilder(std::int64_t epochMilliseconds, std::uint32_t processId,
              std::uint32_t threadId, std::string_view event);

  LineBuilder& Add(std::string_view key, std::string_view value);
  LineBuilder& Add(std::string_view key, long long value);
  // Milliseconds with three decimals.
  LineBuilder& AddMilliseconds(std::string_view key, std::int64_t nanoseconds);
  // The finished line, with its line end.
  std::string Finish() const { return text_ + "\n"; }

 private:
  std::string text_;
};

// "2026-12-25T08:52:50.123Z"
std::string UtcTime(std::int64_t epochMilliseconds);

struct ParsedLine {
  std::string time;
  std::string event;
  std::vector<std::pair<std::string, std::string>> fields;  // pid, tid too

  // Empty when the line has no such field.
  std::string Field(std::string_view key) const;
};

// nullopt for a line not made by LineBuilder (a torn or foreign line).
std::optional<ParsedLine> ParseLine(std::string_view line);

}  // namespace vorn::trace
