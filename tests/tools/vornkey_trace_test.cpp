// SPDX-License-Identifier: Apache-2.0
// vornkey trace-status and trace FILE, run as real child processes against
// the real library tracing real requests to key_soft and test drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "case_name.h"
#include "test_support.h"
#include "tool_runner.h"
#include "tools_helpers.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorn::test {
namespace {

using Strings = std::vector<std::string>;

// Fixture of these tests. gtest builds a new fixture object for each test and each table row, so a
// switch file or trace left by one is not in the sandbox_ of the next.
class VornkeyTrace : public testing::Test {
 protected:
  // Puts --dll with the sandbox's library ahead of the caller's words, so the tool works on the
  // copy whose folder holds this test's switch file and drivers.
  ToolRun Vornkey(const Strings& args) {
    Strings all = {"--dll", sandbox_.LibraryPath().string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(BuiltVornkey(), all);
  }
  // The value is what the library is to read as its switch: a path, a path with options such as
  // ";max=1K", or "debug". A test that wants no switch file must not call this.
  void SwitchOn(const std::string& value) {
    WriteFile(sandbox_.Dir() / "vorntrace.cfg", value + "\n");
  }
  fs::path TracePath() const { return sandbox_.Dir() / "t.log"; }

  Sandbox sandbox_;
};

// Looks for a whole line, leading spaces included. It returns an AssertionResult rather than a
// bool so that a failure shows the full output of the run.
testing::AssertionResult HasLine(const ToolRun& run, const std::string& line) {
  if (std::find(run.lines.begin(), run.lines.end(), line) != run.lines.end()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "no line \"" << line << "\" in:\n"
                                     << run.output;
}

// Wants text after the start as well: "trace file: cannot be written: " with no reason behind it
// does not count. rfind with position 0 tests the prefix without searching the rest of the line.
bool HasLineStarting(const ToolRun& run, const std::string& start) {
  return std::any_of(
      run.lines.begin(), run.lines.end(), [&](const std::string& line) {
        return line.rfind(start, 0) == 0 && line.size() > start.size();
      });
}

// One row of the status table. The value is a function because the sandbox folder is not known
// until the test runs.
struct StatusCase {
  std::string name;
  std::function<std::string(const fs::path& dir)> value;  // "" = no file
  int exitCode;
  std::string line;  // a line the status must print, or its start
};

// gtest finds this by argument lookup and prints the row's name in messages instead of the bytes
// of the struct.
void PrintTo(const StatusCase& row, std::ostream* out) { *out << row.name; }

// The exit code is 1 in the rows whose file cannot be written and 0 in the others. A bad option
// such as max=9 is reported as a problem but still exits with 0, since the file itself is usable.
const StatusCase kStatuses[] = {
    {"Off", [](const fs::path&) { return std::string(); }, 0, "trace: off"},
    {"Writable", [](const fs::path& d) { return (d / "t.log").string(); }, 0,
     "trace file: can be written"},
    {"FolderMissing",
     [](const fs::path& d) { return (d / "no" / "t.log").string(); }, 1,
     "trace file: cannot be written: "},
    {"BadOption",
     [](const fs::path& d) { return (d / "t.log").string() + ";max=9"; }, 0,
     "trace switch problem: "},
    {"DebugChannel", [](const fs::path&) { return std::string("debug"); }, 0,
     "trace: on, to the debug channel"},
    {"DriverTextsKept",
     [](const fs::path& d) { return (d / "t.log").string() + ";texts=on"; }, 0,
     "driver texts: kept (texts=on; they may hold the host's values)"},
#ifdef _WIN32
    {"NulDevice", [](const fs::path&) { return std::string("NUL"); }, 1,
     "trace file: cannot be written: NUL is not a regular file"},
    {"NulDeviceByItsFullName",
     [](const fs::path&) { return std::string("\\\\.\\NUL"); }, 1,
     "trace file: cannot be written: \\\\.\\NUL is not a regular file"},
#else
    {"NullDevice", [](const fs::path&) { return std::string("/dev/null"); }, 1,
     "trace file: cannot be written: /dev/null is not a regular file"},
#endif
};

class TraceStatus : public VornkeyTrace,
                    public testing::WithParamInterface<StatusCase> {};

TEST_P(TraceStatus, SaysWhatTheSwitchIsAndWhetherTheFileCanBeWritten) {
  const std::string value = GetParam().value(sandbox_.Dir());
  // An empty value leaves the switch file out altogether, which is the Off row; an empty file
  // would be a different case.
  if (!value.empty()) SwitchOn(value);
  ToolRun run = Vornkey({"trace-status"});
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
  // Either match will do, because rows hold a whole line or the start of one. "trace: off" passes
  // through HasLine, as HasLineStarting refuses a line with nothing after the start.
  EXPECT_TRUE(HasLineStarting(run, GetParam().line) ||
              HasLine(run, GetParam().line))
      << run.output;
}

INSTANTIATE_TEST_SUITE_P(Switches, TraceStatus, testing::ValuesIn(kStatuses),
                         CaseName());

// Changes this test process's own environment, which the tool then inherits. A null value removes
// the variable; setenv takes no null, so that case needs unsetenv.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value);
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

TEST_F(VornkeyTrace, StatusTellsTheVariableWinsOverTheFile) {
  // On its own this switch would make the status exit with 1, as in the FolderMissing row. The
  // exit code 0 below therefore shows that the variable was used.
  SwitchOn((sandbox_.Dir() / "no" / "t.log").string());
  SetVariable("VORN_TRACE", TracePath().string().c_str());
  ToolRun run = Vornkey({"trace-status"});
  // Cleared right after the run, before any check, so that later tests in this process do not
  // inherit the variable.
  SetVariable("VORN_TRACE", nullptr);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(HasLine(run, "VORN_TRACE here: \"" + TracePath().string() +
                               "\" (a service or launcher may see another)"));
  EXPECT_TRUE(HasLineStarting(run, "trace: on, to " + TracePath().string() +
                                       " from the environment variable"));
  EXPECT_TRUE(HasLine(run, "trace file: can be written"));
}

// The trace is the library's to rotate and make: a status taken while it
// is over its limit, or before it exists, leaves the folder as it was.
TEST_F(VornkeyTrace, StatusAppendsRenamesAndMakesNothing) {
  for (bool present : {true, false}) {
    SCOPED_TRACE(present ? "over its limit" : "not there yet");
    fs::remove(TracePath());
    // 4096 bytes are well over the 1K limit set below, so a library that opened this trace for
    // writing would have reason to rotate it.
    const std::string over(4096, 'x');
    if (present) WriteFile(TracePath(), over);
    SwitchOn(TracePath().string() + ";max=1K");
    ToolRun run = Vornkey({"trace-status"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(HasLine(run, "trace file: can be written"));
    EXPECT_EQ(fs::exists(TracePath()), present);
    if (present) {
      // Equal content shows that the status added no line of its own while finding out whether the
      // file can be written.
      EXPECT_EQ(ReadFile(TracePath()), over);
    }
    EXPECT_FALSE(fs::exists(TracePath().string() + ".1"))
        << "the status rotated the trace";
  }
}

TEST_F(VornkeyTrace, SumsUpWhatTheLibraryDid) {
  AddKeySoft(sandbox_);
  // Carries a driver's file name but is no loadable module, which gives the summary a load failure
  // to report.
  WriteFile(sandbox_.DriverDir() / DriverName("key_junk"), "not a module");
  // Remembered, so every request tries it first, whatever the folder order.
  sandbox_.AddDriver(DriverName("key_wrong"), Answering("wrong"));
  WriteFile(sandbox_.RememberedPath(), DriverName("key_wrong"));
  SwitchOn(TracePath().string());
  // Four requests in one process: a check, the same read twice, and an id. The second read is
  // answered from the cache, so three requests reach the drivers: 1 check + 1 read + 1 id.
  ToolRun requests = Vornkey(
      {"check", "+", "read", "1", "16", "+", "read", "1", "16", "+", "id"});
  ASSERT_EQ(requests.exitCode, 0) << requests.output;

  ToolRun run = Vornkey({"trace", TracePath().string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(HasLine(run, "  ManagerCheckKey: 1 (result 0: 1)"));
  EXPECT_TRUE(
      HasLine(run, "  ManagerReadKey: 2 (result 0: 2), 1 from the cache"));
  EXPECT_TRUE(HasLine(run, "  ManagerGetKeyID: 1 (result 0: 1)"));
  // Those three requests account for loaded 3, accepted 3 and served 3. Counting the cached read
  // here as well would give 4.
  EXPECT_TRUE(HasLine(run, "  " + DriverName("key_soft") +
                               ": loaded 3, load failed 0, accepted 3, "
                               "refused 0, served 3, failed 0, without the "
                               "export 0"));
  EXPECT_TRUE(HasLineStarting(run, "    load failed "));
  // key_wrong is tried first and turned down in each of the three requests that reach the drivers,
  // hence 3x.
  EXPECT_TRUE(HasLine(run, "    refused 3x: answer mismatch"));
  EXPECT_TRUE(HasLine(run, "tempfile.key read: read: 3"));
  EXPECT_TRUE(HasLine(run, "tempfile.key saved: written: 1"));
  EXPECT_TRUE(HasLine(run, "slowest steps:"));
  EXPECT_FALSE(HasLineStarting(run, "lines: 0"));
}

// Standard error on Linux; OutputDebugStringA on Windows, which no output
// of the run shows.
TEST_F(VornkeyTrace, TheDebugChannelTakesTheLines) {
  AddKeySoft(sandbox_);
  SwitchOn("debug");
  ToolRun run = Vornkey({"check"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(HasLine(run, "check: 0"));
  const bool traced = std::any_of(
      run.lines.begin(), run.lines.end(), [](const std::string& line) {
        // The tool's own "check: 0" line appears with or without tracing, so this looks for text
        // that belongs to a trace line.
        return line.find(" done export=ManagerCheckKey result=0 ") !=
               std::string::npos;
      });
#ifdef _WIN32
  EXPECT_FALSE(traced) << run.output;
#else
  EXPECT_TRUE(traced) << run.output;
#endif
}

TEST_F(VornkeyTrace, CountsLinesItDoesNotUnderstand) {
  WriteFile(TracePath(), "half a line\n");
  ToolRun run = Vornkey({"trace", TracePath().string()});
  // A line that cannot be parsed is counted and does not fail the run; a file that is not there
  // does, as the next test shows.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run, "lines: 1 (1 not understood)"));
  EXPECT_TRUE(HasLine(run, "  none"));
}

TEST_F(VornkeyTrace, AMissingFileFails) {
  ToolRun run = Vornkey({"trace", (sandbox_.Dir() / "none.log").string()});
  EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
}  // namespace vorn::test
