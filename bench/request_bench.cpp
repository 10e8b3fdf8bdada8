// SPDX-License-Identifier: Apache-2.0
// A request that reaches a driver, against the bare system steps it is
// made of, the driver being the same file called the same way.
#include <array>

#include "admission/driver_folder.h"
#include "admission/module_proof.h"
#include "admission/remembered_driver.h"
#include "bare_request.h"
#include "benches.h"
#include "core/error_text.h"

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

using sys::Steps;

// One request of the library against the bare steps with the driver's
// operation it reaches; `call` returns the library's result.
template <typename Call, typename Operation>
Comparison CompareRequest(const Bench& bench, const Options& options, Call call,
                          const Operation& operation, Search search,
                          Steps steps = Steps::kSafe) {
  auto ours = [&] {
    if (call() != 0) Fail(bench.library.ErrorText());
  };
  auto floor = [&] {
    BareRequest(bench.paths, operation, kNoLap, search, steps);
  };
  return Compare(ours, floor, options);
}

Comparison CompareCheck(const Bench& bench, const Options& options,
                        Search search = Search::kFolder,
                        Steps steps = Steps::kSafe) {
  return CompareRequest(
      bench, options, [&] { return bench.library.checkKey(0); },
      CheckOperation{}, search, steps);
}

Comparison CompareReadMiss(const Bench& bench, const Options& options,
                           Search search) {
  unsigned char buffer[kReadLength] = {};
  const Comparison read = CompareRequest(
      bench, options,
      [&] {
        bench.library.reset();
        return bench.library.readKey(buffer, kReadLength, 0, kReadFileId);
      },
      ReadOperation{buffer}, search);
  KeepAlive(buffer);
  return read;
}

Comparison CompareGetId(const Bench& bench, const Options& options,
                        Search search) {
  vorn_id_word id[4] = {};
  const Comparison getId = CompareRequest(
      bench, options, [&] { return bench.library.getKeyId(id, 0); },
      GetIdOperation{}, search);
  KeepAlive(id);
  return getId;
}

Comparison CompareWrite(const Bench& bench, const Options& options,
                        Search search) {
  return CompareRequest(
      bench, options, [&] { return bench.library.writeKey(1, 2, 3, 4); },
      WriteOperation{}, search);
}

using CompareFunction = Comparison (*)(const Bench&, const Options&, Search);

// Every request that reaches a driver, as rows 2 and 5 show them.
struct RequestKind {
  const char* name;
  CompareFunction compare;
};
constexpr RequestKind kRequestKinds[] = {
    {"ManagerCheckKey",
     [](const Bench& bench, const Options& options, Search search) {
       return CompareCheck(bench, options, search);
     }},
    {"ManagerReadKey miss (reset before each)", CompareReadMiss},
    {"ManagerGetKeyID", CompareGetId},
    {"ManagerWriteKey", CompareWrite},
};

// The floor's two forms against each other: what the safe steps cost.
Comparison CompareSteps(const Bench& bench, const Options& options) {
  auto safe = [&] {
    BareRequest(bench.paths, CheckOperation{}, kNoLap, Search::kSkipped);
  };
  auto plain = [&] {
    BareRequest(bench.paths, CheckOperation{}, kNoLap, Search::kSkipped,
                Steps::kPlain);
  };
  return Compare(safe, plain, options);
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

// The library's folder as a request takes it, and the two paths made from
// it: the work done before any file is opened.
Stats PathsTime(const LoadedLibrary& library, const RequestPaths& paths,
                const Options& options) {
  return Measure(
      [&] {
        auto folder = ModuleDirectory(library.Handle());
        if (!folder) Fail("no library folder");
        KeepAlive(RememberedDriverPathIn(*folder));
        KeepAlive(DriverFilePathIn(*folder, paths.listedName));
      },
      options);
}

Stats HeadersTime(const RequestPaths& paths, const Options& options) {
  return Measure(
      [&] {
        if (!sys::ReadDriverHeaders(paths.driver)) Fail("cannot read headers");
      },
      options);
}

Stats ErrorTextTime(const Options& options) {
  ErrorTextBuffer text;
  return Measure(
      [&] {
        ClearErrorText(text);
        KeepAlive(text);
      },
      options);
}

// A part of 25 in a whole of 200 gives "12.5 %"; a whole of 0 gives "-" instead of a division by
// zero.
std::string Share(double part, double whole) {
  return whole > 0 ? Fixed(100 * part / whole, 1) + " %" : "-";
}

struct OwnWork {
  Comparison check;  // ours against the floor without the search
  Stats proof;
  Stats paths;
  Stats errorText;
  Stats headers;
};

Table Breakdown(const std::array<Stats, kStageCount>& stages,
                const OwnWork& own) {
  Table table{"Where a request's time goes (CheckHardKey, 1 driver)",
              {"part", "median", "share"},
              {},
              "Stages are the safe floor's, timed one by one in a run of "
              "their own (shares of their sum); the search is left out of the "
              "sum, as the library skips it when the preferred driver "
              "serves. The last rows are the library's own work on top of "
              "that floor: the paired difference, then its parts timed alone "
              "(shares of the floor)."};
  double stageSum = 0;
  for (std::size_t s = 0; s < kStageCount; ++s) {
    if (s != kSearch) stageSum += stages[s].median;
  }
  for (std::size_t s = 0; s < kStageCount; ++s) {
    table.rows.push_back(
        {kStageNames[s], Duration(stages[s].median),
         s == kSearch ? "-" : Share(stages[s].median, stageSum)});
  }
  const double floor = own.check.floor.median;
  auto add = [&](const char* what, double ns) {
    table.rows.push_back({what, Duration(ns), Share(ns, floor)});
  };
  add("floor: the safe bare request without the search", floor);
  add("library's own work (ours - floor, paired)", own.check.Difference());
  add("of which: library folder and paths", own.paths.median);
  add("of which: error text cleared", own.errorText.median);
  add("not in it: the expected proof, made once per driver path "
      "(ProofStringFor)",
      own.proof.median);
  add("not in it: the driver's headers read on an open file (a load check)",
      own.headers.median);
  return table;
}

Table StepsTable(const Comparison& steps, const Comparison& oursPlain) {
  Table table{"The safe steps against the plain ones (1 driver, no search)",
              {"form", "median", "ratio, paired"},
              {},
              "Plain: tempfile.key and the driver by the first calls (Windows "
              "CreateFileA, LoadLibraryA), no file checked. Safe: as the "
              "floor of the rows above."};
  table.rows.push_back({"safe floor against the plain one",
                        Duration(steps.ours.median), Fixed(steps.Ratio(), 3)});
  table.rows.push_back({"plain floor", Duration(steps.floor.median), "1.000"});
  table.rows.push_back(
      {"what the safe steps add (paired)", Duration(steps.Difference()), "-"});
  table.rows.push_back({"ManagerCheckKey against the plain floor",
                        Duration(oursPlain.ours.median),
                        Fixed(oursPlain.Ratio(), 3)});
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
    Bench bench(1);
    for (const RequestKind& kind : kRequestKinds) {
      report.Add(TargetRow{
          std::string("2. ") + kind.name + ", 1 driver", "safe bare request",
          kind.compare(bench, options, Search::kFolder), 1.05});
    }
    // The library's own work is read off the first of these: the check.
    std::vector<Comparison> unsearched;
    for (const RequestKind& kind : kRequestKinds) {
      unsearched.push_back(kind.compare(bench, options, Search::kSkipped));
      report.Add(TargetRow{
          std::string("5. ") + kind.name + ", 1 driver, folder not searched",
          "safe bare request without the search", unsearched.back(), 1.05});
    }
    const Comparison& check = unsearched.front();
    const OwnWork own{check, ProofTime(bench.paths, settings.options),
                      PathsTime(bench.library, bench.paths, settings.options),
                      ErrorTextTime(settings.options),
                      HeadersTime(bench.paths, settings.options)};
    report.Add(Breakdown(CheckStages(bench.paths, options), own));
    report.Add(StepsTable(
        CompareSteps(bench, options),
        CompareCheck(bench, options, Search::kSkipped, Steps::kPlain)));
  }
  {
    Bench bench(100);
    report.Add(
        TargetRow{"5. ManagerCheckKey, 100 drivers, preferred serves, "
                  "folder not searched",
                  "safe bare request without the search",
                  CompareCheck(bench, options, Search::kSkipped), 1.05});
  }
  std::vector<Growth> growth;
  for (int count : settings.driverCounts) {
    Bench bench(count);
    Growth row{count, CompareCheck(bench, options),
               CheckStages(bench.paths, options)[kSearch]};
    report.Add(TargetRow{
        "3. ManagerCheckKey, " + DriversText(count) + ", preferred serves",
        "safe bare request, " + DriversText(count), row.check, 1.05});
    growth.push_back(row);
  }
  report.Add(GrowthTable(growth));
}

}  // namespace vorn::bench
