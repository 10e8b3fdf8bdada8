// SPDX-License-Identifier: Apache-2.0
// The tool run again as a child process, so that nothing a driver does in
// it (exit, crash, hang, print) can end, stall or speak for the parent. The
// child reports through a pipe of its own; its stdout and stderr go to the
// null device.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornkey {

// How a child ended.
struct Ending {
  bool normal = false;  // exited on its own with status 0
  std::string how;      // "exits with status 3", "is killed by signal 11 ..."
};

class ChildRun {
 public:
  // Starts this program with `arguments`, then the report channel's option
  // and value appended.
  explicit ChildRun(const std::vector<std::string>& arguments);
  ~ChildRun();  // kills the child if it still runs
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  bool Started() const { return started_; }
  // Appends what the child reported to `into`: kClosed once the channel is
  // closed, kQuiet when nothing came within `wait`.
  enum class Read { kSome, kClosed, kQuiet };
  Read ReadFor(std::string& into, std::chrono::milliseconds wait);
  void Kill();
  Ending Wait();

 private:
  bool started_ = false;
  std::intptr_t process_ = -1;  // a process handle, or a process id
  std::intptr_t reports_ = -1;  // the read end: a handle or a descriptor
};

// The option that names the report channel to a child.
inline constexpr const char* kReportOption = "--report-to";

// The child's end: the channel named by the option's value.
class ReportChannel {
 public:
  explicit ReportChannel(const std::string& value);
  bool IsOpen() const;
  void Write(std::string_view bytes) const;

 private:
  std::intptr_t end_ = -1;  // the write end: a handle or a descriptor
};

// The thread that calls the driver, marked once; whether this is it (safe
// in a fault handler).
void MarkCallingThread();
bool OnCallingThread();

}  // namespace vornkey
