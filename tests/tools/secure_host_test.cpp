// SPDX-License-Identifier: Apache-2.0
// A setuid host: the calling user chooses its environment, so the library
// and the soft key read none of it there, while vorntrace.cfg beside the
// library, which only its owner writes, still switches the trace on.
#include <gtest/gtest.h>

#include "test_support.h"
#include "tool_runner.h"
#include "tools_helpers.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorn::test {
namespace {

#ifndef _WIN32

// A user id no account has: the caller of the setuid host.
constexpr const char* kCaller = "54321";

// "secure-host <library>": one ManagerCheckKey.
int SecureHost(const std::vector<std::string>& arguments) {
  Library library(arguments.at(0));
  return library.checkKey(0);
}
const ChildPartRegistration secureHost("secure-host", SecureHost);

// A folder only root may enter, with a root file in it.
fs::path RootOnlyFolder(const fs::path& under, const std::string& name) {
  const fs::path folder = under / name;
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  WriteFile(folder / "root.log", "root's own lines\n");
  return folder;
}

TEST(SecureHost, ReadsNoEnvironmentAndStillTheSwitchFile) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "a setuid root host and a second user need root";
  }
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv";
  // A root folder closed to others (as in some chroots) lets the caller
  // run nothing at all.
  if (RunTool("/usr/bin/setpriv", {std::string("--reuid=") + kCaller,
                                   "--clear-groups", "/usr/bin/true"})
          .exitCode != 0) {
    GTEST_SKIP() << "user " << kCaller << " cannot run programs here";
  }
  Sandbox sandbox;
  AddKeySoft(sandbox);
  // The caller must reach the host and the library, nothing else.
  fs::permissions(sandbox.Dir(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec |
                                     fs::perms::others_read |
                                     fs::perms::others_exec);
  const fs::path host = sandbox.Dir() / "host";
  fs::copy_file(ProgramPath(), host);
  ASSERT_EQ(chown(host.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(host.c_str(), 04755), 0);
  const fs::path switched = sandbox.Dir() / "switched.log";
  WriteFile(sandbox.Dir() / "vorntrace.cfg", switched.string() + "\n");

  Sandbox rootOnly;
  const fs::path traceFolder = RootOnlyFolder(rootOnly.Dir(), "trace");
  const fs::path stateFolder = RootOnlyFolder(rootOnly.Dir(), "state");
  // The caller's step: an environment that points root's writes at
  // root's own files.
  ToolRun run = RunTool(
      "/usr/bin/setpriv",
      {std::string("--reuid=") + kCaller, std::string("--regid=") + kCaller,
       "--clear-groups", "/usr/bin/env",
       "VORN_TRACE=" + (traceFolder / "root.log").string(),
       "KEY_SOFT_STATE_DIR=" + stateFolder.string(),
       "XDG_STATE_HOME=" + stateFolder.string(), host.string(), "--child",
       "secure-host", sandbox.LibraryPath().string()});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile(traceFolder / "root.log"), "root's own lines\n")
      << "lines went where the caller's VORN_TRACE said";
  EXPECT_FALSE(fs::exists(traceFolder / "root.log.1"));
  EXPECT_FALSE(fs::exists(stateFolder / "key_soft.state"))
      << "the key's state went where the caller's KEY_SOFT_STATE_DIR said";
  EXPECT_FALSE(fs::exists(stateFolder / "vornmanage"));
  EXPECT_TRUE(fs::exists(StatePath(sandbox)))
      << "the key's state belongs beside the driver";
  EXPECT_NE(ReadFile(switched).find("export=ManagerCheckKey"),
            std::string::npos)
      << "vorntrace.cfg beside the library must still switch the trace on";
}

#endif

}  // namespace
}  // namespace vorn::test
