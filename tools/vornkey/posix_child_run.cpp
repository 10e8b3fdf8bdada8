// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "child_run.h"
#include "probes/process_probe.h"

extern char** environ;

namespace vornkey {

ChildRun::ChildRun(const std::vector<std::string>& arguments) {
  int ends[2];
  if (pipe(ends) != 0) return;
  // Only the write end reaches the child, at its own number.
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  const std::string program = vorn::platform::ProgramPath();
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.push_back(kReportOption);
  all.push_back(std::to_string(ends[1]));
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  started_ = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                         environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  reports_ = ends[0];
  process_ = pid;
}

ChildRun::~ChildRun() {
  if (started_) {
    Kill();
    Wait();
  }
  if (reports_ >= 0) close(static_cast<int>(reports_));
}

ChildRun::Read ChildRun::ReadFor(std::string& into,
                                 std::chrono::milliseconds wait) {
  pollfd polled{static_cast<int>(reports_), POLLIN, 0};
  int ready;
  do {
    ready = poll(&polled, 1, static_cast<int>(wait.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return Read::kQuiet;
  char bytes[65536];
  ssize_t got;
  do {
    got = read(static_cast<int>(reports_), bytes, sizeof bytes);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return Read::kClosed;
  into.append(bytes, static_cast<std::size_t>(got));
  return Read::kSome;
}

void ChildRun::Kill() {
  if (started_) kill(static_cast<pid_t>(process_), SIGKILL);
}

Ending ChildRun::Wait() {
  Ending ending;
  if (!started_) return ending;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(static_cast<pid_t>(process_), &status, 0);
  } while (waited < 0 && errno == EINTR);
  started_ = false;
  if (waited < 0) {
    ending.how = "ends unseen";
  } else if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    ending.how = "is killed by signal " + std::to_string(signal) + " (" +
                 strsignal(signal) + ")";
  } else {
    const int code = WEXITSTATUS(status);
    ending.normal = code == 0;
    ending.how = "exits with status " + std::to_string(code);
  }
  return ending;
}

namespace {
pthread_t calling;
}

void MarkCallingThread() { calling = pthread_self(); }

bool OnCallingThread() { return pthread_equal(calling, pthread_self()) != 0; }

ReportChannel::ReportChannel(const std::string& value) {
  char* end = nullptr;
  const long fd = std::strtol(value.c_str(), &end, 10);
  if (end != value.c_str() && *end == 0 && fd > 2 &&
      fcntl(static_cast<int>(fd), F_GETFD) >= 0) {
    end_ = fd;
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  }
}

bool ReportChannel::IsOpen() const { return end_ >= 0; }

void ReportChannel::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t put =
        write(static_cast<int>(end_), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace vornkey
