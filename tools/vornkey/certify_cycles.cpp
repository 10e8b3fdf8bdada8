// SPDX-License-Identifier: Apache-2.0
// `certify`: the points that load and unload the driver many times: what
// each cycle leaves behind in the process, and what a cycle costs against
// a plain module of the same machine.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "certify_points.h"
#include "handle_advice.h"
#include "module_symbols.h"
#include "probes/process_probe.h"

namespace vornkey {

namespace {

namespace fs = std::filesystem;
namespace platform = vorn::platform;

constexpr const char* kInstalledBaseline = VORN_INSTALLED_BASELINE;
// A sanitizer's allocator keeps freed memory in quarantine and maps more for
// every module loaded: its memory says nothing about leaks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryTells = false;
#else
constexpr bool kMemoryTells = true;
#endif
constexpr int kWarmUp = 3;
// Each operation cycle calls nine exports: this many tell a leak apart.
constexpr int kOperationCyclesMax = 100;
constexpr int kTimeRounds = 5;
constexpr int kTimeCycles = 20;
constexpr double kSlowRatio = 2.0;
// Memory may grow by this much plus kMemoryPerCycle for each cycle: for 1000 cycles 524288 +
// 1024000 = 1548288 bytes, or 1512 KiB, are still accepted.
constexpr long long kMemorySlack = 512 * 1024;
constexpr long long kMemoryPerCycle = 1024;
// A thread that is ending may take a moment to leave the list.
constexpr auto kThreadGrace = std::chrono::milliseconds(300);

struct Cycle {
  bool loaded = false;
  bool right = false;
  bool stillLoaded = false;
  std::string loadError;
};

// Load, challenge, with `operations` each read-only operation, unload.
Cycle RunCycle(const Candidate& driver, bool operations) {
  Cycle cycle;
  {
    EnterPhase("load");
    const platform::LoadedModule module(driver.path);
    cycle.loaded = module.IsLoaded();
    cycle.loadError = module.LoadError();
    if (cycle.loaded) cycle.right = AnswersRight(module, driver.name);
    if (cycle.loaded && operations) CallOperations(module);
    EnterPhase("unload");
  }
  cycle.stillLoaded = cycle.loaded && platform::ModuleLoaded(driver.path);
  return cycle;
}

// Lists the threads that are not in before, asking again every 10 ms until none is left or the
// grace time is over. With nothing new it returns at the first look, so a driver without threads
// costs no waiting. Both lists must be in ascending order, or set_difference gives a wrong answer.
std::vector<unsigned long> NewThreads(
    const std::vector<unsigned long>& before) {
  const auto deadline = std::chrono::steady_clock::now() + kThreadGrace;
  for (;;) {
    std::vector<unsigned long> now = platform::ThreadIds();
    std::vector<unsigned long> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    if (added.empty() || std::chrono::steady_clock::now() > deadline)
      return added;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Grown past noise: by more than one for every ten cycles.
bool Leaks(long long grown, int cycles) { return grown > 2 + cycles / 10; }

double PerCycle(long long grown, int cycles) {
  return static_cast<double>(grown) / cycles;
}

// Adds a failure only past the limit in Leaks: for 1000 cycles that is 2 + 100 = 102, so 102
// passes and 103 fails. A figure that fell passes too.
void JudgeGrowth(const char* what, long long grown, int cycles,
                 const char* advice, Point& point) {
  if (!Leaks(grown, cycles)) return;
  point.Find(Verdict::kFail, std::string(what) + " grow by " +
                                 std::to_string(grown) + " over " +
                                 std::to_string(cycles) + " cycles: " + advice);
}

double CycleMs(const std::string& path, const std::string& listedName) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTimeCycles; ++i) {
    const platform::LoadedModule module(path);
    if (module.IsLoaded()) AnswersRight(module, listedName);
  }
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start)
             .count() /
         kTimeCycles;
}

std::string FileName(const std::string& path) {
  return fs::path(path).filename().string();
}

// Names one cause, the first that fits, so the order of the tests decides when several do. The
// result is worded to follow "the likely cause is" in CheckTime's sentence.
std::string LikelyCause(const std::string& driver,
                        const std::string& baseline) {
  std::error_code error;
  const auto size = fs::file_size(driver, error);
  const auto baseSize = fs::file_size(baseline, error);
  const ModuleSymbols symbols = ReadModuleSymbols(driver);
  for (const std::string& name : symbols.imports) {
    if (name.find("stdc++") != std::string::npos ||
        name.find("gcc_s") != std::string::npos ||
        name.find("pthread") != std::string::npos) {
      return "it imports " + name + ", a runtime that starts with every load";
    }
  }
  // Two imports more than the plain module has are let through: against a plain module with 3, a
  // driver needs 6 to be blamed here.
  if (symbols.imports.size() > ReadModuleSymbols(baseline).imports.size() + 2)
    return "its " + std::to_string(symbols.imports.size()) +
           " imports, each mapped and bound at every load";
  if (symbols.debugBytes > size / 2)
    return "its debug information (" +
           std::to_string(symbols.debugBytes / 1024) +
           " KiB), which the loader reads too; ship it stripped";
  if (!error && size > 4 * baseSize)
    return "its size (" + std::to_string(size / 1024) + " KiB against " +
           std::to_string(baseSize / 1024) +
           " KiB), most likely a C++ runtime linked in";
  return "what it does as it loads (DllMain, constructors)";
}

// What `cycles` cycles leave behind in the process, judged into `point`;
// the figures of the operation cycles are prefixed with "operations_".
void JudgeCycles(const Candidate& driver, int cycles, bool operations,
                 Point& point) {
  const std::string prefix = operations ? "operations_" : "";
  const std::string what =
      operations ? "cycles of load, challenge, each read-only operation and "
                   "unload"
                 : "load, challenge and unload cycles";
  Cycle first = RunCycle(driver, operations);
  if (!first.loaded) {
    point.Find(Verdict::kFail,
               "does not load: " + first.loadError +
                   " (a DllMain or constructor that fails, or an import "
                   "the loader cannot find)");
    return;
  }
  for (int i = 1; i < kWarmUp; ++i) RunCycle(driver, operations);
  // Counting handles takes Wine a while: no call of the driver's.
  EnterPhase("");
  const platform::ProcessFigures before = platform::MeasureProcess();
  const unsigned long slot = platform::NextLocalSlot();
  const std::vector<unsigned long> threads = platform::ThreadIds();
  RunCycle(driver, operations);
  EnterPhase("");
  const std::vector<unsigned long> left = NewThreads(threads);
  if (!left.empty()) {
    point.Find(Verdict::kFail,
               std::to_string(left.size()) + " thread(s) it started" +
                   (operations ? " in its operations" : "") +
                   " still run after the unload, in code that is gone: stop "
                   "them and wait for them before your module is unloaded");
  }
  int wrong = 0, stayed = 0, failedLoads = 0;
  for (int i = 1; i < cycles; ++i) {
    const Cycle cycle = RunCycle(driver, operations);
    failedLoads += !cycle.loaded;
    wrong += first.right && cycle.loaded && !cycle.right;
    stayed += cycle.stillLoaded;
  }
  EnterPhase("");
  const platform::ProcessFigures after = platform::MeasureProcess();
  const long long slots = static_cast<long long>(platform::NextLocalSlot()) -
                          static_cast<long long>(slot);
  const long long threadsGrown =
      static_cast<long long>(NewThreads(threads).size());
  const long long handles = after.handles - before.handles;
  const long long memory = after.privateBytes - before.privateBytes;
  point.Figure(prefix + "cycles", cycles);
  point.Figure(prefix + "handles_per_cycle", PerCycle(handles, cycles));
  point.Figure(prefix + "tls_slots_per_cycle", PerCycle(slots, cycles));
  point.Figure(prefix + "threads_per_cycle", PerCycle(threadsGrown, cycles));
  point.Figure(prefix + "memory_bytes_per_cycle", PerCycle(memory, cycles));
  if (left.empty() && threadsGrown > 0) {
    point.Find(Verdict::kFail,
               std::to_string(threadsGrown) +
                   " thread(s) started in later "
                   "loads still run after the last unload: stop them and wait "
                   "for them before your module is unloaded");
  }
  JudgeGrowth("open handles", handles, cycles,
              HandleLeakAdvice(driver.path).c_str(), point);
  JudgeGrowth("thread-local slots", slots, cycles,
              "free each slot you allocate (TlsFree, pthread_key_delete) as "
              "your module unloads",
              point);
  if (!kMemoryTells) {
    point.Find(Verdict::kPass,
               "private memory not judged: this vornkey is built with a "
               "sanitizer");
  } else if (memory > kMemorySlack + kMemoryPerCycle * cycles) {
    point.Find(Verdict::kFail, "private memory grows by " +
                                   std::to_string(memory / 1024) +
                                   " KiB over " + std::to_string(cycles) + " " +
                                   what + ": free what each call allocates");
  }
  if (failedLoads + wrong > 0) {
    point.Find(Verdict::kFail,
               std::to_string(failedLoads) + " later loads failed and " +
                   std::to_string(wrong) +
                   " answered wrong: a load must not depend on the ones "
                   "before it");
  }
  if (stayed > 0 || first.stillLoaded) {
    point.Find(Verdict::kFail,
               "stays loaded after it is released, so each load sees the "
               "last one's state (on Linux build C++ with -fno-gnu-unique)");
  }
  point.Find(Verdict::kPass, std::to_string(cycles) + " " + what +
                                 " leave no thread, handle, slot or memory "
                                 "behind");
}

}  // namespace

Point CheckUnload(const Candidate& driver, int cycles) {
  Point point{"unload"};
  JudgeCycles(driver, cycles, false, point);
  return point;
}

void CheckOperationCycles(const Candidate& driver, int cycles,
                          Point& operations) {
  JudgeCycles(driver, std::min(cycles, kOperationCyclesMax), true, operations);
}

// Being slow, or having nothing to compare with, only warns and never fails the point. The plain
// module is looked up with the driver's extension, so a .dll is compared with
// vornkey_baseline.dll.
Point CheckTime(const Candidate& driver) {
  Point point{"time"};
  const fs::path own = fs::path(platform::ProgramPath()).parent_path();
  const std::string name =
      "vornkey_baseline" + fs::path(driver.name).extension().string();
  fs::path baseline = own / name;
  std::error_code error;
  if (!fs::is_regular_file(baseline, error) && *kInstalledBaseline)
    baseline = (own / kInstalledBaseline / name).lexically_normal();
  if (!fs::is_regular_file(baseline, error)) {
    point.Find(Verdict::kWarn, "no plain module to compare with: " + name +
                                   " is not beside vornkey");
    return point;
  }
  const std::string baseName = FileName(baseline.string());
  {
    // This probe is released before the timing starts. Held any longer, it would keep the driver
    // mapped, and the timed loads would only add a reference.
    const platform::LoadedModule probe(driver.path);
    if (!probe.IsLoaded()) {
      point.Find(Verdict::kWarn, "not timed: the driver does not load");
      return point;
    }
  }
  // The smallest mean of five rounds counts, as other work on the machine tends to make a round
  // slower. Driver and plain module take turns so that a busy spell can touch both.
  double best = 1e300, bestBase = 1e300;
  for (int round = 0; round < kTimeRounds; ++round) {
    best = std::min(best, CycleMs(driver.path, driver.name));
    bestBase = std::min(bestBase, CycleMs(baseline.string(), baseName));
  }
  // A plain module's time of 0 gives ratio 0, which passes, in place of a division by zero.
  const double ratio = bestBase > 0 ? best / bestBase : 0;
  point.Figure("cycle_ms", best);
  point.Figure("plain_cycle_ms", bestBase);
  point.Figure("ratio", ratio);
  char figures[96];
  std::snprintf(figures, sizeof figures,
                "a cycle takes %.3f ms, %.2fx that of a plain module", best,
                ratio);
  if (ratio > kSlowRatio) {
    point.Find(Verdict::kWarn,
               std::string(figures) +
                   ", and every request pays it: the likely cause is " +
                   LikelyCause(driver.path, baseline.string()));
  } else {
    point.Find(Verdict::kPass, figures);
  }
  return point;
}

}  // namespace vornkey
