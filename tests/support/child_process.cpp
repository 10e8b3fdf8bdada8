// SPDX-License-Identifier: Apache-2.0
#include "child_process.h"

#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace vorn::test {

// Each argument is quoted, needed or not, so an empty one survives as "" instead of vanishing.
// Backslashes are held back until the next character shows whether they stand before a quote.
std::string WindowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes count only before a quote: doubled there, plus one for
      // the quote itself.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

#ifdef _WIN32

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           Output output) {
  std::string commandLine = WindowsCommandLine(arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  HANDLE writeEnd = nullptr;
  if (output == Output::kCollected) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
      throw std::runtime_error("cannot make a pipe");
    }
    // Both ends were created inheritable; only the write end is for the child.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    output_ = readEnd;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
  }
  PROCESS_INFORMATION process{};
  // With no application name given, the program comes from the first quoted part of the command
  // line. Handle inheritance must be on for the pipe to reach the child.
  BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr,
                                TRUE, 0, nullptr, nullptr, &startup, &process);
  // ReadFile sees the end of the pipe only when no write handle is left, so keeping this one would
  // make ReadOutput wait forever.
  if (writeEnd) CloseHandle(writeEnd);  // the child holds the only one now
  if (!started) {
    if (output_) CloseHandle(output_);
    throw std::runtime_error("cannot start " + arguments.at(0));
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
}

// The moved-from object is marked done and holds no handles, so its destructor neither waits nor
// closes anything.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      output_(std::exchange(other.output_, nullptr)),
      exitCode_(other.exitCode_),
      done_(std::exchange(other.done_, true)) {}

ChildProcess::~ChildProcess() {
  Wait();
  if (process_) CloseHandle(process_);
  if (output_) CloseHandle(output_);
}

bool ChildProcess::Running() {
  if (done_) return false;
  // A timeout of zero makes this a poll. Once the process has ended, Wait returns at once and
  // stores the code.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) return true;
  Wait();
  return false;
}

int ChildProcess::Wait() {
  if (done_) return exitCode_;
  done_ = true;
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process_, &code);
  exitCode_ = static_cast<int>(code);
  return exitCode_;
}

void ChildProcess::Kill() {
  // 137 is 128 + 9, the same code the POSIX side reports after SIGKILL.
  if (!done_) TerminateProcess(process_, 137);
  Wait();
}

std::string ChildProcess::ReadOutput() {
  std::string output;
  char chunk[4096];
  DWORD got = 0;
  // ReadFile fails with a broken pipe once the last writer is gone, which is the normal end here.
  // Shared output has no handle and gives an empty string.
  while (output_ && ReadFile(output_, chunk, sizeof chunk, &got, nullptr) &&
         got > 0) {
    output.append(chunk, got);
  }
  return output;
}

#else

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           Output output) {
  int ends[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == Output::kCollected) {
    if (pipe(ends) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      throw std::runtime_error("cannot make a pipe");
    }
    // The child carries these out in order: the copies onto 1 and 2 must exist before the original
    // ends are closed.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
  }
  // argv needs writable, null-terminated strings, and its pointers lead into these copies, which
  // therefore have to outlive the spawn call.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The path is used as given, without a PATH search. Errors come back as the return value, not
  // through errno.
  int failed =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (ends[1] >= 0) close(ends[1]);  // the child holds the only one now
  if (failed) {
    if (ends[0] >= 0) close(ends[0]);
    throw std::runtime_error("cannot start " + arguments.at(0));
  }
  pid_ = pid;
  output_ = ends[0];
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::exchange(other.output_, -1)),
      exitCode_(other.exitCode_),
      done_(std::exchange(other.done_, true)) {}

ChildProcess::~ChildProcess() {
  Wait();
  if (output_ >= 0) close(output_);
}

namespace {
// A child ended by signal 9 gives 128 + 9 = 137.
int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
}  // namespace

bool ChildProcess::Running() {
  if (done_) return false;
  int status = 0;
  // A nonzero result has already reaped the child, so its status must be kept now; a second
  // waitpid would not find it.
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  exitCode_ = ExitCode(status);
  done_ = true;
  return false;
}

int ChildProcess::Wait() {
  if (done_) return exitCode_;
  done_ = true;
  int status = 0;
  waitpid(pid_, &status, 0);
  exitCode_ = ExitCode(status);
  return exitCode_;
}

void ChildProcess::Kill() {
  // After reaping, the system may give the pid to another process, so a finished child is not
  // signalled.
  if (!done_) kill(pid_, SIGKILL);
  Wait();
}

std::string ChildProcess::ReadOutput() {
  std::string output;
  char chunk[4096];
  for (ssize_t got;
       output_ >= 0 && (got = read(output_, chunk, sizeof chunk)) > 0;) {
    output.append(chunk, static_cast<std::size_t>(got));
  }
  return output;
}

#endif

}  // namespace vorn::test
