// A request that reaches a driver, against the bare system steps it is
// made of, the driver being the same file called the same way.
#include <array>

#include "module_proof/module_proof.h"
#include "bare_request.h"
#include "benches.h"

namespace vorn::bench {

namespace {

// For requests timed as a whole: the stage marks go nowhere.
constexpr auto kNoLap = [](std::size_t) {};

// The order of the members matters: the library is made from the folder and the paths from the
// library, and destruction runs backwards, so the folder outlives the library using it.
struct Bench {
  explicit Bench(int driverCount)
      : folder(driverCount), library(folder), paths(library.Paths()) {}
  BenchFolder folder;
  LoadedLibrary library;
  RequestPaths paths;
};

// `search` changes the floor alone; the library's side is the same call either way. With kSkipped
// the floor leaves out the folder search, for cases where the library is expected to do without
// it.
Comparison CompareCheck(const Bench& bench, const Options& options,
                        Search search = Search::kFolder) {
  auto ours = [&] {
    if (bench.library.checkKey(0) != 0) Fail(bench.library.ErrorText());
  };
  auto floor = [&] {
    BareRequest(bench.paths, CheckOperation{}, kNoLap, search);
  };
  return Compare(ours, floor, options);
}

Comparison CompareReadMiss(const Bench& bench, const Options& options) {
  unsigned char buffer[kReadLength] = {};
  auto ours = [&] {
    // The reset is part of the timed work, so its cost counts against the library.
    bench.library.reset();
    if (bench.library.readKey(buffer, kReadLength, 0, kReadFileId) != 0) {
      Fail(bench.library.ErrorText());
    }
    KeepAlive(buffer);
  };
  auto floor = [&] {
    BareRequest(bench.paths, ReadOperation{buffer}, kNoLap);
    KeepAlive(buffer);
  };
  return Compare(ours, floor, options);
}

std::array<Stats, kStageCount> CheckStages(const RequestPaths& paths,
                                           const Options& options) {
  return MeasureStages<kStageCount>(
      [&](StageClock<kStageCount>& clock) {
        // Hands BareRequest's stage marks to the clock, so the stages timed are those of the very
        // code used as the floor.
        auto lap = [&](std::size_t stage) { clock.Lap(stage); };
        BareRequest(paths, CheckOperation{}, lap);
      },
      options);
}

// The path the library proves the driver by: the driver's folder as the
// loader reports it, and the listed name.
std::string ProvenPath(const RequestPaths& paths) {
  void* module = sys::OpenModule(paths.driver);
  if (!module) Fail("cannot load " + paths.driver);
  // The path is copied into a string before the module is closed. The file name after the last
  // separator is then replaced: "/tmp/b/x.so" with the listed name "a.so" gives "/tmp/b/a.so".
  std::string path = platform::ModuleFilePath(module).value_or("");
  sys::CloseModule(module);
  return path.substr(0, platform::LastSeparator(path) + 1) + paths.listedName;
}

Stats ProofTime(const RequestPaths& paths, const Options& options) {
  // Worked out before measuring, so that loading the driver is not timed as proof work.
  const std::string path = ProvenPath(paths);
  return Measure(
      [&] { KeepAlive(ProofStringFor(VORN_CHALLENGE_NUMBER, path)); }, options);
}

// A part of 25 in a whole of 200 gives "12.5 %"; a whole of 0 gives "-" instead of a division by
// zero.
std::string Share(double part, double whole) {
  return whole > 0 ? Fixed(100 * part / whole, 1) + " %" : "-";
}

Table Breakdown(const std::array<Stats, kStageCount>& stages,
                const Stats& proof, const Comparison& check) {
  Table table{"Where a request's time goes (CheckHardKey, 1 driver)",
              {"part", "median", "share"},
              {},
              "Stages are the floor's, timed one by one in a run of their "
              "own (shares of their sum); the last rows are the library's "
              "own work on top of the floor, from the pairs of row 2."};
  // Stage shares are taken of the sum of the stage medians, so they add up to 100 % apart from
  // rounding. That sum need not equal the median of a whole request, which is why the later rows
  // use the floor's median as their whole.
  double stageSum = 0;
  for (const Stats& stage : stages) stageSum += stage.median;
  for (std::size_t s = 0; s < kStageCount; ++s) {
    table.rows.push_back({kStageNames[s], Duration(stages[s].median),
                          Share(stages[s].median, stageSum)});
  }
  const double floor = check.floor.median;
  // Taken from the paired comparison, this can be negative when the two sides are close. The proof
  // is timed in a separate run, so its row can even exceed this one.
  const double own = check.Difference();
  table.rows.push_back(
      {"floor: the whole bare request", Duration(floor), Share(floor, floor)});
  table.rows.push_back({"library's own work (ours - floor, paired)",
                        Duration(own), Share(own, floor)});
  table.rows.push_back({"of which: proof computation (ProofStringFor)",
                        Duration(proof.median), Share(proof.median, floor)});
  return table;
}

struct Growth {
  int drivers;
  Comparison check;
  Stats search;
};

Table GrowthTable(const std::vector<Growth>& rows) {
  Table table{"How the floor grows with drivers in the folder",
              {"drivers", "floor median", "floor / floor with 1",
               "folder search", "ours median"},
              {},
              "The serving driver is named in tempfile.key, so one driver "
              "is loaded whatever the count; only the search grows."};
  // The first row is the base of the ratio column, so the list of counts has to begin with 1 for
  // the heading to hold. With floors of 200 and 300 us the second row shows 1.50.
  const double first = rows.empty() ? 0 : rows.front().check.floor.median;
  for (const Growth& row : rows) {
    table.rows.push_back(
        {std::to_string(row.drivers), Duration(row.check.floor.median),
         Fixed(first > 0 ? row.check.floor.median / first : 0, 2),
         Duration(row.search.median), Duration(row.check.ours.median)});
  }
  return table;
}

std::string DriversText(int count) {
  return std::to_string(count) + (count == 1 ? " driver" : " drivers");
}

}  // namespace

void RunRequestBench(const RunSettings& settings, Report& report) {
  const Options& options = settings.requestOptions;
  {
    // The block ends this bench, its folder and library included, before the next one is made.
    // `check` is kept in a variable because the target row and the breakdown must show the same
    // measurement.
    Bench bench(1);
    const Comparison check = CompareCheck(bench, options);
    report.Add(TargetRow{"2. ManagerCheckKey, first listed driver",
                         "bare request, CheckHardKey", check, 1.05});
    report.Add(TargetRow{"2. ManagerReadKey miss (reset before each)",
                         "bare request, ReadHardKey",
                         CompareReadMiss(bench, options), 1.05});
    report.Add(Breakdown(CheckStages(bench.paths, options),
                         ProofTime(bench.paths, settings.options), check));
  }
  // The floor here does no search at either count, so a library that did search would show a
  // clearly higher ratio with 100 drivers than with 1.
  for (int count : {1, 100}) {
    Bench bench(count);
    report.Add(TargetRow{"5. ManagerCheckKey, " + DriversText(count) +
                             ", preferred serves, folder not searched",
                         "bare request without the search",
                         CompareCheck(bench, options, Search::kSkipped), 1.05});
  }
  std::vector<Growth> growth;
  for (int count : settings.driverCounts) {
    Bench bench(count);
    // The braced list runs in order: the comparison first, then a separate stage run of which only
    // the search stage is kept.
    Growth row{count, CompareCheck(bench, options),
               CheckStages(bench.paths, options)[kSearch]};
    report.Add(TargetRow{
        "3. ManagerCheckKey, " + DriversText(count) + ", preferred serves",
        "bare request, " + DriversText(count), row.check, 1.05});
    growth.push_back(row);
  }
  report.Add(GrowthTable(growth));
}

}  // namespace vorn::bench
