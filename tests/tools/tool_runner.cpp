#include "tool_runner.h"

#include "child_process.h"
#include "test_support.h"

namespace vorn::test {

ToolRun RunTool(const std::filesystem::path& program,
                const std::vector<std::string>& arguments) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  ChildProcess child(all, ChildProcess::Output::kCollected);
  ToolRun run;
  run.output = child.ReadOutput();
  run.exitCode = child.Wait();
  run.lines = Lines(run.output);
  return run;
}

}  // namespace vorn::test
