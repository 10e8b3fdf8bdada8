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

}  // namespace vorn::test
