// SPDX-License-Identifier: Apache-2.0
// Ten thousand requests in a row, each loading, challenging and unloading
// a driver, leave the process's handles and memory where they were after a
// warm-up. Growth by a fixed amount is slack; growth in proportion to the
// requests is a leak.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "platform/platform.h"
#include "probes/process_probe.h"
#include "test_support.h"

namespace vorn::test {
namespace {

using platform::Describe;
using platform::MeasureProcess;
using platform::ProcessFigures;

constexpr int kWarmUp = 100;
constexpr int kRequests = 10000;
constexpr int kChunk = 500;  // requests between looks at the driver log
constexpr long long kMemorySlack = 128 * 1024;  // two steps of heap growth

// A sanitizer's allocator keeps freed memory in quarantine and maps more for
// every module loaded: its memory says nothing about leaks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryTells = false;
#else
constexpr bool kMemoryTells = true;
#endif

struct Kind {
  const char* name;
  std::function<int(Library&, int i)> request;
  int result;
  std::string text;  // the library's text afterwards
};

vorn_id_word idWords[2];
unsigned char fileBytes[64];

// The pattern driver serves reads and ids, fails a check with the code it
// is given, and has no write: success, failure and a missing export.
const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds{
      {"check", [](Library& l, int) { return l.checkKey(0); }, 0, ""},
      {"failing check", [](Library& l, int) { return l.checkKey(5); }, 5,
       "code 5\r\n"},
      {"write", [](Library& l, int i) { return l.writeKey(i, 0, 0, 0); },
       VORN_RESULT_NO_DRIVER, ""},
      {"read",
       [](Library& l, int i) {
         l.reset();
         int result = l.readKey(fileBytes, sizeof fileBytes, 0, i % 7);
         return fileBytes[1] == '0' + i % 7 ? result : -1;
       },
       0, ""},
      {"id", [](Library& l, int) { return l.getKeyId(idWords, 0); }, 0, ""}};
  return kinds;
}

ProcessFigures Minus(const ProcessFigures& after,
                     const ProcessFigures& before) {
  return {after.handles - before.handles,
          after.privateBytes - before.privateBytes};
}

class Endurance : public testing::Test {
 protected:
  Endurance() {
    DriverBehaviour behaviour;
    behaviour.bytes = "E";
    sandbox_.AddDriver(DriverName("key_e"), behaviour, "key_mis_pattern");
  }

  // Empty when request i went as it must.
  static std::string Request(Library& library, int i) {
    const Kind& kind = Kinds()[static_cast<std::size_t>(i) % Kinds().size()];
    const int result = kind.request(library, i);
    if (result != kind.result) {
      return std::string(kind.name) + " gave " + std::to_string(result);
    }
    if (library.ErrorText() != kind.text) {
      return std::string(kind.name) + " left text " + library.ErrorText();
    }
    char answer[300] = {};
    int answerSize = sizeof answer;
    library.support(i, answer, &answerSize);
    return answerSize > 0 ? "" : "no answer";
  }

  // Runs requests [from, to); returns how many went wrong, with the first.
  int Run(Library& library, int from, int to, std::string& first) const {
    int failures = 0;
    for (int chunk = from; chunk < to; chunk += kChunk) {
      const int end = std::min(to, chunk + kChunk);
      for (int i = chunk; i < end; ++i) {
        std::string wrong = Request(library, i);
        if (!wrong.empty() && failures++ == 0) {
          first = "request " + std::to_string(i) + ": " + wrong;
        }
      }
      failures += CheckLog(end - chunk, first);
    }
    return failures;
  }

  // Every request loaded the driver once and unloaded it before the next.
  int CheckLog(int requests, std::string& first) const {
    std::vector<std::string> log = sandbox_.Log();
    sandbox_.ClearLog();
    const std::string wrong = UnmatchedLoads(log);
    const std::size_t loads = LoadedDrivers(log).size();
    if (wrong.empty() && loads == static_cast<std::size_t>(requests)) return 0;
    if (first.empty()) {
      first = wrong + " loads " + std::to_string(loads) + " for " +
              std::to_string(requests) + " requests";
    }
    return 1;
  }

  Sandbox sandbox_;
};

TEST_F(Endurance, TenThousandRequestsLeaveHandlesAndMemoryWhereTheyWere) {
  Library library(sandbox_.LibraryPath());
  std::string first;
  int failures = Run(library, 0, kWarmUp, first);
  const ProcessFigures warm = MeasureProcess();
  failures += Run(library, kWarmUp, kWarmUp + kRequests, first);
  const ProcessFigures done = MeasureProcess();
  std::printf("after %d requests: %s\nafter %d more: %s\nfailures: %d\n",
              kWarmUp, Describe(warm).c_str(), kRequests,
              Describe(done).c_str(), failures);
  EXPECT_EQ(failures, 0) << first;
  EXPECT_GT(warm.handles, 0) << "no handle count to compare";
  EXPECT_GT(warm.privateBytes, 0) << "no memory figure to compare";
  EXPECT_LE(done.handles, warm.handles)
      << "handles grew from " << warm.handles << " to " << done.handles;
  if (kMemoryTells) {
    EXPECT_LE(done.privateBytes, warm.privateBytes + kMemorySlack)
        << "private memory grew by " << (done.privateBytes - warm.privateBytes)
        << " bytes, slack " << kMemorySlack;
  }
}

// Whatever loading and unloading the driver costs the process by itself,
// the library's requests around those loads must add nothing to it.
TEST_F(Endurance, RequestsCostNoMoreThanTheDriverLoadsInThem) {
  constexpr int kRounds = 1000;
  const fs::path driver = sandbox_.DriverDir() / DriverName("key_e");
  for (int i = 0; i < kWarmUp; ++i)
    platform::LoadedModule held(driver.string());
  ProcessFigures before = MeasureProcess();
  for (int i = 0; i < kRounds; ++i)
    platform::LoadedModule held(driver.string());
  const ProcessFigures loads = Minus(MeasureProcess(), before);
  sandbox_.ClearLog();

  Library library(sandbox_.LibraryPath());
  std::string first;
  int failures = Run(library, 0, kWarmUp, first);
  before = MeasureProcess();
  failures += Run(library, kWarmUp, kWarmUp + kRounds, first);
  const ProcessFigures requests = Minus(MeasureProcess(), before);
  std::printf("%d loads by the host grew %s\n%d requests grew %s\n", kRounds,
              Describe(loads).c_str(), kRounds, Describe(requests).c_str());
  EXPECT_EQ(failures, 0) << first;
  EXPECT_LE(requests.handles, loads.handles);
  if (kMemoryTells) {
    EXPECT_LE(requests.privateBytes, loads.privateBytes + kMemorySlack);
  }
}

}  // namespace
}  // namespace vorn::test
