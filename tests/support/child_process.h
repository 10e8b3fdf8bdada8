// SPDX-License-Identifier: Apache-2.0
// The one way the tests start a program: a real child process, its
// arguments quoted as the Windows C runtime splits a command line, its
// output either shared with the parent or collected.
#pragma once

#include <string>
#include <vector>

namespace vorn::test {

// The command line that the C runtime splits back into exactly these
// arguments (quotes, spaces and backslashes kept).
std::string WindowsCommandLine(const std::vector<std::string>& arguments);

class ChildProcess {
 public:
  enum class Output { kShared, kCollected };
  // arguments[0] is the program's path.
  explicit ChildProcess(const std::vector<std::string>& arguments,
                        Output output = Output::kShared);
  ~ChildProcess();  // kills nothing: waits for it
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess& operator=(ChildProcess&&) = delete;

  bool Running();
  int Wait();  // its exit code; 128 + signal when a signal ended it
  void Kill();
  // Everything it writes to stdout and stderr until both close
  // (Output::kCollected only).
  std::string ReadOutput();

 private:
#ifdef _WIN32
  void* process_ = nullptr;
  void* output_ = nullptr;
#else
  int pid_ = -1;
  int output_ = -1;
#endif
  int exitCode_ = -1;
  bool done_ = false;
};

}  // namespace vorn::test
