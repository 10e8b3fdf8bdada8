// SPDX-License-Identifier: Apache-2.0
// Runs a built program as a real child process and collects what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorn::test {

struct ToolRun {
  int exitCode = -1;
  std::string output;              // stdout and stderr, as they came
  std::vector<std::string> lines;  // the output without line ends
};

ToolRun RunTool(const std::filesystem::path& program,
                const std::vector<std::string>& arguments);
// The same, killed when it runs past `seconds`; `timedOut` then says so.
struct BoundedToolRun : ToolRun {
  bool timedOut = false;
};
BoundedToolRun RunToolWithin(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             int seconds);

}  // namespace vorn::test
