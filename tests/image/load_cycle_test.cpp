// SPDX-License-Identifier: Apache-2.0
// Hosts load and unload the library without end, and the library its
// drivers: every cycle must give back what it took, thread-local slots too
// (a statically linked threads runtime keeps one per load).
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "probes/process_probe.h"
#include "test_support.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorn::test {
namespace {

using platform::NextLocalSlot;

constexpr int kCycles = 10000;

// A driver file loaded as the library loads one, released when it goes.
class LoadedDriver {
 public:
  explicit LoadedDriver(const fs::path& path) {
#ifdef _WIN32
    handle_ = LoadLibraryA(path.string().c_str());
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~LoadedDriver() {
    if (!handle_) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
  }
  LoadedDriver(const LoadedDriver&) = delete;
  LoadedDriver& operator=(const LoadedDriver&) = delete;

  VornHardDllSupport Support() const {
    if (!handle_) return nullptr;
#ifdef _WIN32
    auto entry =
        GetProcAddress(static_cast<HMODULE>(handle_), "HardDllSupport");
#else
    void* entry = dlsym(handle_, "HardDllSupport");
#endif
    return reinterpret_cast<VornHardDllSupport>(
        reinterpret_cast<void (*)()>(entry));
  }

 private:
  void* handle_ = nullptr;
};

// The driver's answer to the challenge, or why there is none.
std::string Challenge(const LoadedDriver& driver) {
  VornHardDllSupport support = driver.Support();
  if (!support) return "<not loaded or no HardDllSupport>";
  char answer[VORN_ANSWER_SIZE] = {};
  int size = static_cast<int>(sizeof answer);
  support(VORN_CHALLENGE_NUMBER, answer, &size);
  if (size <= 0) return "<no answer, size " + std::to_string(size) + ">";
  return answer;
}

class LoadCycles : public testing::Test {
 protected:
  void SetUp() override {
    slotBefore_ = NextLocalSlot();
    start_ = std::chrono::steady_clock::now();
  }
  void TearDown() override {
    std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start_;
    std::cout << kCycles << " cycles in " << took.count() << " s\n";
    EXPECT_EQ(NextLocalSlot(), slotBefore_)
        << "thread-local slots lost by the cycles";
  }

  // Looked at now and then, so that a leak fails the test before it runs
  // out of slots and takes the process down.
  bool SlotsKept(int cycle) const {
    if (cycle % 100 != 0) return true;
    const unsigned long slot = NextLocalSlot();
    if (slot == slotBefore_) return true;
    ADD_FAILURE() << "after " << cycle << " cycles the next thread-local slot "
                  << "is " << slot << ", expected " << slotBefore_;
    return false;
  }

  Sandbox sandbox_;

 private:
  unsigned long slotBefore_ = 0;
  std::chrono::steady_clock::time_point start_;
};

TEST_F(LoadCycles, LibraryGivesBackWhatALoadTook) {
  for (int cycle = 0; cycle < kCycles && SlotsKept(cycle); ++cycle) {
    Library library(sandbox_.LibraryPath());
    int size = -1;
    library.lastErrStr(nullptr, &size);
    if (size != 1) {
      ADD_FAILURE() << "cycle " << cycle << ": size query " << size
                    << ", expected 1 for a fresh text";
      break;
    }
  }
}

TEST_F(LoadCycles, DriverGivesBackWhatALoadTook) {
  const fs::path driver = sandbox_.DriverDir() / DriverName("key_a");
  fs::copy_file(BuiltTestDriver("key_test_full"), driver);
  const std::string first = Challenge(LoadedDriver(driver));
  ASSERT_EQ(first.find('<'), std::string::npos) << first;
  for (int cycle = 1; cycle < kCycles && SlotsKept(cycle); ++cycle) {
    const std::string answer = Challenge(LoadedDriver(driver));
    if (answer != first) {
      ADD_FAILURE() << "cycle " << cycle << ": answer " << answer
                    << ", expected " << first;
      break;
    }
  }
}

}  // namespace
}  // namespace vorn::test
