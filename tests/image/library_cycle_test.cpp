// SPDX-License-Identifier: Apache-2.0
// Hosts that load the library only to check a licence and free it again do
// so thousands of times: a cycle that calls every export must leave the
// process's handles, private memory and thread-local slots where they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "case_name.h"
#include "probes/process_probe.h"
#include "test_support.h"

namespace vorn::test {
namespace {

using platform::MeasureProcess;
using platform::NextLocalSlot;
using platform::ProcessFigures;

constexpr int kWarmUp = 50;
constexpr int kCycles = 3000;
constexpr long long kMemorySlack = 128 * 1024;  // two steps of heap growth

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryTells = false;  // quarantine and per-module shadow
#else
constexpr bool kMemoryTells = true;
#endif

struct Footprint {
  ProcessFigures process;
  unsigned long nextSlot = 0;
};

Footprint Measure() { return {MeasureProcess(), NextLocalSlot()}; }

std::string Describe(const Footprint& footprint) {
  return platform::Describe(footprint.process) + ", next TLS slot " +
         std::to_string(footprint.nextSlot);
}

struct CycleCase {
  const char* name;
  bool servingDriver;
  int keyResult;          // of each of the four key requests
  std::string errorText;  // after them
};

void PrintTo(const CycleCase& row, std::ostream* out) { *out << row.name; }

class LibraryCycles : public testing::TestWithParam<CycleCase> {
 protected:
  LibraryCycles() {
    if (GetParam().servingDriver) sandbox_.AddDriver(DriverName("key_a"));
  }

  // Loads the library, calls each export once, frees it. Empty when every
  // call answered as it must, otherwise what went wrong.
  std::string Cycle() const {
    Library library(sandbox_.LibraryPath());
    const CycleCase& row = GetParam();
    vorn_id_word id[2] = {};
    unsigned char file[16] = {};
    const int results[] = {library.checkKey(0), library.getKeyId(id, 0),
                           library.readKey(file, sizeof file, 0, 1),
                           library.writeKey(1, 2, 3, 4)};
    for (int result : results) {
      if (result != row.keyResult) {
        return "a key request gave " + std::to_string(result);
      }
    }
    if (library.ErrorText() != row.errorText) return "unexpected error text";
    if (library.reset() != 1) return "ManageReset did not return 1";
    char answer[300] = {};
    int size = static_cast<int>(sizeof answer);
    library.support(7, answer, &size);
    if (size <= 0) return "ManagerSupport gave no answer";
    return "";
  }

  std::string Run(int cycles) const {
    for (int cycle = 0; cycle < cycles; ++cycle) {
      std::string wrong = Cycle();
      if (!wrong.empty())
        return "cycle " + std::to_string(cycle) + ": " + wrong;
    }
    return "";
  }

  Sandbox sandbox_;
};

TEST_P(LibraryCycles, EveryExportOnceAndFreedLeavesTheProcessAsItWas) {
  ASSERT_EQ(Run(kWarmUp), "");
  const Footprint warm = Measure();
  ASSERT_EQ(Run(kCycles), "");
  const Footprint done = Measure();
  std::printf("%s: after %d cycles: %s\nafter %d more: %s\n", GetParam().name,
              kWarmUp, Describe(warm).c_str(), kCycles, Describe(done).c_str());
  EXPECT_GT(warm.process.handles, 0) << "no handle count to compare";
  EXPECT_LE(done.process.handles, warm.process.handles)
      << "handles grew from " << warm.process.handles << " to "
      << done.process.handles;
  EXPECT_EQ(done.nextSlot, warm.nextSlot) << "thread-local slots lost";
  if (kMemoryTells) {
    EXPECT_GT(warm.process.privateBytes, 0) << "no memory figure to compare";
    EXPECT_LE(done.process.privateBytes,
              warm.process.privateBytes + kMemorySlack)
        << "private memory grew by "
        << (done.process.privateBytes - warm.process.privateBytes)
        << " bytes, slack " << kMemorySlack;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, LibraryCycles,
    testing::Values(CycleCase{"EmptyDriverFolder", false, VORN_RESULT_NO_DRIVER,
                              "not find dlls.\r\n"},
                    CycleCase{"ServingDriver", true, 0, ""}),
    CaseName());

}  // namespace
}  // namespace vorn::test
