// SPDX-License-Identifier: Apache-2.0
// Drivers that break the rules: the library must stay within its own
// buffers, unload what it loaded, and give the host a sensible result.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <thread>

#include "case_name.h"
#include "platform/platform.h"
#include "probes/process_probe.h"
#include "test_support.h"
#include "vorn_driver.h"

namespace vorn::test {
namespace {

using Log = std::vector<std::string>;

// Counts the lines that begin with start; rfind from position 0 can match nowhere else, so the
// same words later in a line do not count.
int CountEvents(const Log& log, const std::string& start) {
  return static_cast<int>(std::count_if(
      log.begin(), log.end(),
      [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

DriverBehaviour Steering(int result, const std::string& text = "",
                         const std::string& bytes = "key-file") {
  DriverBehaviour behaviour;
  behaviour.result = result;
  behaviour.text = text;
  behaviour.bytes = bytes;
  return behaviour;
}

// A sandbox whose drivers must all be gone from the process, and their log
// well formed, when the test ends.
class MisbehavingDriverTest : public testing::Test {
 protected:
  // Puts a driver into the sandbox and notes its path, so that the unload checks cover it without
  // the test naming it again.
  fs::path Add(const std::string& stem, const std::string& variant,
               const DriverBehaviour& behaviour = {}) {
    drivers_.push_back(
        sandbox_.AddDriver(DriverName(stem), behaviour, variant));
    return drivers_.back();
  }
  // Listed first, ahead of the search order.
  void Remember(const std::string& stem) const {
    WriteFile(sandbox_.RememberedPath(), DriverName(stem));
  }
  // Called while the library is still loaded, and again at the end.
  void ExpectDriversUnloaded() const {
    for (const fs::path& driver : drivers_) {
      EXPECT_FALSE(platform::ModuleLoaded(driver.string()))
          << driver << " is still loaded";
    }
  }
  // Runs after the test body, when the body's Library is already destroyed, so this second look
  // also covers what unloading the library itself leaves behind.
  void TearDown() override {
    ExpectDriversUnloaded();
    EXPECT_EQ(UnmatchedLoads(sandbox_.Log()), "");
  }

  Sandbox sandbox_;
  std::vector<fs::path> drivers_;
};

// Shows that the probe can answer yes. Without this, a ModuleLoaded that always said no would let
// every unload check in these tests pass.
TEST_F(MisbehavingDriverTest, ModuleLoadedSeesADriverTheHostHolds) {
  fs::path driver = Add("key_held", "key_test_full");
  {
    platform::LoadedModule held(driver.string());
    ASSERT_TRUE(held.IsLoaded());
    EXPECT_TRUE(platform::ModuleLoaded(driver.string()))
        << "the check would see no leak";
  }
  // The inner scope has ended the host's hold, so the module must be gone now.
  EXPECT_FALSE(platform::ModuleLoaded(driver.string()));
}

// N drivers each fill the whole text buffer; each text is 1024 bytes.
struct TextFillCase {
  std::string name;
  int drivers;
  int textsKept;  // 4 texts and their line ends no longer fit 4096 bytes
};
void PrintTo(const TextFillCase& row, std::ostream* out) { *out << row.name; }

class TextFill : public MisbehavingDriverTest,
                 public testing::WithParamInterface<TextFillCase> {};

// Each driver fails with 9, so the library goes on to the next one and collects a text from each.
// The result stays 9 however many drivers are tried.
TEST_P(TextFill, UnterminatedTextIsTakenUpToTheBufferEnd) {
  for (int i = 0; i < GetParam().drivers; ++i) {
    Add("key_fill" + std::to_string(i), "key_mis_textfill", Steering(9));
  }
  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(library.checkKey(1), 9);
  std::string expected;
  // A kept text takes 1024 + 2 = 1026 bytes. Three take 3078, while four would take 4104 and
  // overrun 4096, so the fourth is left out whole and not cut short.
  for (int i = 0; i < GetParam().textsKept; ++i) {
    expected += std::string(VORN_DRIVER_TEXT_SIZE, 't') + "\r\n";
  }
  std::string text = library.ErrorText();
  EXPECT_EQ(text.size(), expected.size());
  // Compared as a bool so that a mismatch does not print thousands of letters.
  EXPECT_TRUE(text == expected) << "text is not " << GetParam().textsKept
                                << " runs of 1024 't' and CR LF";
  int asked = 0;
  for (const std::string& line : sandbox_.Log()) {
    if (line.find(" GetLastErrStr ") != std::string::npos) {
      // Cuts the file name off the line, up to its first space, and checks the size the library
      // offered the driver.
      EXPECT_EQ(line.substr(line.find(' ') + 1),
                "GetLastErrStr " + std::to_string(VORN_DRIVER_TEXT_SIZE));
      ++asked;
    }
  }
  // Even the driver whose text is dropped has been asked for it.
  EXPECT_EQ(asked, GetParam().drivers);
  ExpectDriversUnloaded();
}

INSTANTIATE_TEST_SUITE_P(Drivers, TextFill,
                         testing::Values(TextFillCase{"One", 1, 1},
                                         TextFillCase{"Three", 3, 3},
                                         TextFillCase{"FourthDropped", 4, 3}),
                         CaseName());

// The driver answers with all 300 bytes written, or an odd size.
struct AnswerCase {
  std::string name;
  std::string variant;
  bool accepted;
};
void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }

class AnswerBytes : public MisbehavingDriverTest,
                    public testing::WithParamInterface<AnswerCase> {};

// key_x is remembered and so tried first. If its answer is accepted it serves the check and key_y
// is never loaded; if not, it leaves a format error and key_y serves instead.
TEST_P(AnswerBytes, OnlyTheProofAndItsTerminatorCount) {
  Add("key_x", GetParam().variant, Steering(0));
  Add("key_y", "key_test_full", Steering(0));
  Remember("key_x");
  Library library(sandbox_.LibraryPath());
  // Both outcomes give 0, so only the text and the log below tell which driver served.
  EXPECT_EQ(library.checkKey(1), 0);
  const std::string checked = GetParam().accepted ? "key_x" : "key_y";
  EXPECT_EQ(
      library.ErrorText(),
      GetParam().accepted ? "" : DriverName("key_x") + " format error\r\n");
  Log log = sandbox_.Log();
  EXPECT_EQ(CountEvents(log, DriverName(checked) + " CheckHardKey"), 1)
      << "expected " << checked << " to serve the check";
  EXPECT_EQ(LoadedDrivers(log).size(), GetParam().accepted ? 1u : 2u);
  ExpectDriversUnloaded();
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, AnswerBytes,
    testing::Values(
        AnswerCase{"AllGarbage", "key_mis_answer_garbage", false},
        AnswerCase{"ProofWithoutTerminator", "key_mis_answer_unterminated",
                   false},
        AnswerCase{"GarbageAfterTerminator", "key_mis_answer_tail", true},
        AnswerCase{"SizeIntMaxIsNoLength", "key_mis_answer_sizemax", true},
        AnswerCase{"SizeNegative", "key_mis_answer_sizeneg", false}),
    CaseName());

// The refusing driver is tried first in each request, and key_y then serves the check. The refusal
// must not spoil the result, only leave its line in the text.
TEST_F(MisbehavingDriverTest, DriverWhoseStartFailsIsReportedAndPassedOver) {
  [[maybe_unused]] fs::path refusing = Add("key_x", "key_mis_loadfails");
  Add("key_y", "key_test_full", Steering(0));
  Remember("key_x");
  Library library(sandbox_.LibraryPath());
  // Repeating the request shows that the text starts afresh each time: the error line appears once
  // after the third request, not three times.
  for (int request = 0; request < 3; ++request) {
    EXPECT_EQ(library.checkKey(1), 0);
    EXPECT_EQ(library.ErrorText(),
              "load " + DriverName("key_x") + " error\r\n");
  }
  // Three loads, all of key_y: the driver that refused to start never gets as far as logging one.
  EXPECT_EQ(LoadedDrivers(sandbox_.Log()), Log(3, DriverName("key_y")));
#ifdef _WIN32
  // The marker file beside the driver tells a refusal by the driver from a file that could not be
  // loaded at all.
  EXPECT_TRUE(fs::exists(refusing.string() + ".attached"))
      << "its DllMain never ran, so the load failed for another reason";
#endif
  ExpectDriversUnloaded();
}

// The host's argument picks what the driver asks of the library while the
// library waits for its check.
struct ReentryCase {
  std::string name;
  int nested;
  // The offset keeps a nested success apart from an outer one: nested 0 gives 1000, nested 257
  // gives 1257, and a check that itself gave 1000 gives 2000.
  int result;        // 1000 + what the nested request returned
  std::string text;  // the library's text after the outer request
  Log log;           // the driver's events, file name left out
};
void PrintTo(const ReentryCase& row, std::ostream* out) { *out << row.name; }

class Reentry : public MisbehavingDriverTest,
                public testing::WithParamInterface<ReentryCase> {};

// Compares the whole event sequence, so it also proves that nested requests use the driver already
// loaded: there is one load at the start and one unload at the end, however deep the nesting.
TEST_P(Reentry, NestedRequestRunsInsideTheOuterOne) {
  Add("key_r", "key_mis_reenter", Steering(0, "", "nest"));
  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(library.checkKey(GetParam().nested), GetParam().result);
  EXPECT_EQ(library.ErrorText(), GetParam().text);
  Log expected;
  for (const std::string& event : GetParam().log) {
    expected.push_back(DriverName("key_r") + " " + event);
  }
  EXPECT_EQ(sandbox_.Log(), expected);
  ExpectDriversUnloaded();
}

// The library's complaint about a key id request without a buffer. The case below expects it
// twice: as the text the nested request left, and inside the brackets where the driver quotes that
// text, with || for its line end.
const std::string kNullId = "param of 1 unsigned long * pbuf == NULL";

// GetLastErrStr appears once for each check that gave a nonzero result, so the third case has two.
// The null id request adds no event of its own, because the library refuses it before it reaches
// the driver.
INSTANTIATE_TEST_SUITE_P(
    Drivers, Reentry,
    testing::Values(
        ReentryCase{
            "ReadThroughTheSameDriver",
            1,
            1000,
            "nested 0 []\r\n",
            {"load", "HardDllSupport", "CheckHardKey 1", "HardDllSupport",
             "ReadHardKey 8 0 2", "GetLastErrStr", "unload"}},
        ReentryCase{"NullIdRequestRewritesTheText",
                    2,
                    1257,
                    kNullId + "\r\nnested 257 [" + kNullId + "||]\r\n",
                    {"load", "HardDllSupport", "CheckHardKey 2",
                     "GetLastErrStr", "unload"}},
        ReentryCase{
            "CheckThatReadsInsideACheck",
            3,
            2000,
            "nested 0 []\r\nnested 1000 [nested 0 []||]\r\n",
            {"load", "HardDllSupport", "CheckHardKey 3", "HardDllSupport",
             "CheckHardKey 1", "HardDllSupport", "ReadHardKey 8 0 2",
             "GetLastErrStr", "GetLastErrStr", "unload"}}),
    CaseName());

TEST_F(MisbehavingDriverTest, FileReadByANestedRequestIsCachedForTheHost) {
  Add("key_r", "key_mis_reenter", Steering(0, "", "nest"));
  Library library(sandbox_.LibraryPath());
  // Argument 1 makes the driver read 8 bytes at offset 0 of file 2, the same request the host
  // makes below.
  ASSERT_EQ(library.checkKey(1), 1000) << library.ErrorText();
  // Drops the events of the outer check, so that whatever is logged from here on comes from the
  // host's own read.
  sandbox_.ClearLog();
  unsigned char file[8] = {};
  EXPECT_EQ(library.readKey(file, 8, 0, 2), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file), 8), "nestnest");
  EXPECT_EQ(sandbox_.Log(), Log{}) << "a hit loads no driver";
  ExpectDriversUnloaded();
}

// The driver's code 6 must come through both requests, and the bytes read must reach the host
// although the result is not 0. The steering bytes repeat to fill 10: slow, slow, sl.
TEST_F(MisbehavingDriverTest, SlowDriverStillGivesItsResult) {
  Add("key_s", "key_mis_slow", Steering(6, "slow six", "slow"));
  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(library.checkKey(1), 6);
  EXPECT_EQ(library.ErrorText(), "slow six\r\n");
  unsigned char file[10] = {};
  EXPECT_EQ(library.readKey(file, 10, 0, 1), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file), 10), "slowslowsl");
  ExpectDriversUnloaded();
}

TEST_F(MisbehavingDriverTest, RequestsOfTwoThreadsTakeTurnsAtASlowDriver) {
  Add("key_s", "key_mis_slow", Steering(0, "", "slow"));
  Library library(sandbox_.LibraryPath());
  std::atomic<bool> go{false};
  // Starts at -1, which no expected result equals, so a thread that stored nothing is noticed.
  // Each thread writes its own element, and the joins come before the reading.
  int results[2] = {-1, -1};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // Both threads wait for the flag, so that neither finishes its request before the other has
    // even been created.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      results[i] = library.checkKey(i);
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  // The begin and end events enclose the slow part. Without turns, the second thread's events
  // would fall between them. No event carries the argument, so either thread may go first.
  const Log attempt{"load", "HardDllSupport", "CheckHardKey begin",
                    "CheckHardKey end", "unload"};
  Log expected;
  for (int i = 0; i < 2; ++i) {
    for (const std::string& event : attempt) {
      expected.push_back(DriverName("key_s") + " " + event);
    }
  }
  EXPECT_EQ(sandbox_.Log(), expected) << "the two attempts overlapped";
  ExpectDriversUnloaded();
}

}  // namespace
}  // namespace vorn::test
