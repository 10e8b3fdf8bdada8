// SPDX-License-Identifier: Apache-2.0
// A driver's own cost in a request: the guide's example driver on the kit
// against the same driver without the kit's proof code, each loaded,
// challenged and unloaded as the library does per request; and the size of
// what every load maps.
#include <filesystem>

#include "bench_folder.h"
#include "benches.h"
#include "core/contract.h"
#include "system.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

namespace vorn::bench {

namespace {

constexpr double kKiB = 1024;
constexpr double kStrippedMaxKiB = 64;

std::string BenchDriver(const std::string& stem) {
  return sys::ProgramDir() + "benchdrivers/" + stem + DriverSuffix();
}

void LoadAnswerUnload(const std::string& path) {
  void* module = sys::OpenModule(path);
  if (!module) Fail("cannot load " + path);
  auto support = reinterpret_cast<VornHardDllSupport>(
      sys::FindExport(module, kChallengeExport));
  char answer[VORN_ANSWER_SIZE] = {};
  int size = VORN_ANSWER_SIZE;
  if (!support || support(VORN_CHALLENGE_NUMBER, answer, &size) != 1) {
    Fail(path + " gave no answer");
  }
  KeepAlive(answer[0]);
  sys::CloseModule(module);
}

CheckRow StrippedSize(const std::string& stem) {
  // The suffix is added after the driver's own, as in key_example_kit.so.stripped.
  const std::string path = BenchDriver(stem) + ".stripped";
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (error) Fail("no stripped copy " + path);
  const double kib = static_cast<double>(bytes) / kKiB;
  // The limit is inclusive and tested on the unrounded size: 65536 bytes pass, while 65537 fail
  // even though one decimal shows 64.0.
  return {"6. " + stem + DriverSuffix() + " stripped: " + Fixed(kib, 1) +
              " KiB <= " + Fixed(kStrippedMaxKiB, 0) + " KiB",
          kib <= kStrippedMaxKiB};
}

}  // namespace

void RunDriverBench(const RunSettings& settings, Report& report) {
  const std::string onKit = BenchDriver("key_example_kit");
  const std::string bare = BenchDriver("key_example_bare");
  // The request options ask for a minimum sample time of 0, so calibration stops at one iteration
  // and each sample is a single load and unload.
  report.Add(TargetRow{
      "6. load, challenge, unload: guide's example driver on the kit",
      "the same driver without the kit's proof code",
      Compare([&] { LoadAnswerUnload(onKit); }, [&] { LoadAnswerUnload(bare); },
              settings.requestOptions),
      1.05});
  report.Add(StrippedSize("key_example_kit"));
  // The floor side here is not a floor but the C++ runtime build, so a ratio below 1 means the
  // plain C driver is quicker. Both bodies build their path inside the timing, which costs each
  // side alike.
  const Comparison serve =
      Compare([&] { LoadAnswerUnload(BenchDriver("key_serve")); },
              [&] { LoadAnswerUnload(BenchDriver("key_serve_cxx")); },
              settings.requestOptions);
  // The ratio is the median of the per-pair ratios, so it need not equal the quotient of the two
  // medians shown above it.
  report.Add(Table{
      "A kit driver's load, challenge and unload, before and after",
      {"driver", "median", "min / max"},
      {{"key_serve on the kit (C, no C++ runtime)", Duration(serve.ours.median),
        Duration(serve.ours.min) + " / " + Duration(serve.ours.max)},
       {"key_serve linked as before (C++ runtime and its release)",
        Duration(serve.floor.median),
        Duration(serve.floor.min) + " / " + Duration(serve.floor.max)},
       {"ratio, paired", Fixed(serve.Ratio(), 3), ""}},
      "The serving driver of rows 2, 3 and 5, sampled in turn in one run."});
}

}  // namespace vorn::bench
