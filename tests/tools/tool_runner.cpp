// SPDX-License-Identifier: Apache-2.0
#include "tool_runner.h"

#include <chrono>
#include <thread>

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

// The output is read on a thread of its own, so the wait here can end it.
BoundedToolRun RunToolWithin(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             int seconds) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  ChildProcess child(all, ChildProcess::Output::kCollected);
  BoundedToolRun run;
  std::thread reader([&] { run.output = child.ReadOutput(); });
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (child.Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      run.timedOut = true;
      child.Kill();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.exitCode = child.Wait();
  reader.join();
  run.lines = Lines(run.output);
  return run;
}

}  // namespace vorn::test
