// SPDX-License-Identifier: Apache-2.0
// The tests' process spawner: arguments reach the child exactly as given,
// whatever quotes, spaces and backslashes they hold.
#include "child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace vorn::test {
namespace {

// Child: writes every argument after the first into the file the first
// names, one per line.
int EchoArguments(const std::vector<std::string>& arguments) {
  std::string lines;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    lines += arguments[i] + "\n";
  }
  // The spawner strips the part's name before the call, so argument 0 is already the output path;
  // at() throws if the path is missing.
  WriteFile(arguments.at(0), lines);
  return 0;
}
const ChildPartRegistration echoArguments("echo-arguments", EchoArguments);

// An entry must hold no newline: the echoed file puts each argument on a line of its own, and the
// comparison relies on those line ends.
const std::vector<std::string> kAwkwardArguments = {
    "two words",
    "\"quoted\"",
    "say \"hi\" twice",
    "C:\\Program Files\\VornManage\\",
    "\\\\server\\share\\",
    "back\\slash",
    "slash before quote\\\"",
    "\\\\\"",
    "",
    "tab\there",
    "plain"};

TEST(ChildProcess, ArgumentsArriveAsGiven) {
  Sandbox sandbox;
  fs::path echoed = sandbox.Dir() / "echoed.txt";
  std::vector<std::string> arguments{echoed.string()};
  arguments.insert(arguments.end(), kAwkwardArguments.begin(),
                   kAwkwardArguments.end());
  // RunChild takes the part's name first, then the arguments that EchoArguments receives.
  ASSERT_EQ(RunChild([&] {
              std::vector<std::string> all{"echo-arguments"};
              all.insert(all.end(), arguments.begin(), arguments.end());
              return all;
            }()),
            0);
  std::string expected;
  for (const std::string& argument : kAwkwardArguments) {
    expected += argument + "\n";
  }
  EXPECT_EQ(ReadFile(echoed), expected);
}

TEST(ChildProcess, CommandLineFollowsTheWindowsRules) {
  struct Row {
    std::vector<std::string> arguments;
    std::string line;
  };
  // Backslashes are doubled only where a quote follows them. In the fourth row two backslashes
  // before a quote become four, and a fifth escapes the quote; in the third the trailing one is
  // doubled because the closing quote follows; in the fifth it stays single.
  const Row rows[] = {
      {{"a b", "c"}, R"("a b" "c")"},    {{R"(say "hi")"}, R"("say \"hi\"")"},
      {{R"(C:\dir\)"}, R"("C:\dir\\")"}, {{R"(a\\"b)"}, R"("a\\\\\"b")"},
      {{R"(a\b)"}, R"("a\b")"},          {{""}, R"("")"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(WindowsCommandLine(row.arguments), row.line);
  }
}

TEST(ChildProcess, CollectsWhatTheChildPrints) {
  // No part of this name is registered here, so the child is expected to end with exit code 100.
  ChildProcess child({ProgramPath().string(), "--child", "no-such-part"},
                     ChildProcess::Output::kCollected);
  child.ReadOutput();
  EXPECT_EQ(child.Wait(), 100);
  EXPECT_FALSE(child.Running());
}

}  // namespace
}  // namespace vorn::test
