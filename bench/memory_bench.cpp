// SPDX-License-Identifier: Apache-2.0
// Requests must not leave memory behind. The same count of bare requests
// shows what the loader and the driver keep, so that is not blamed on the
// library.
#include <algorithm>

#include "bare_request.h"
#include "benches.h"

namespace vorn::bench {

namespace {

// Both readings come from one process in one run, so whatever start-up and the first `few`
// requests keep is already in atFew, and the difference belongs to the requests in between.
struct Sighting {
  const char* who;
  int few;
  int many;
  sys::MemoryFigures atFew;
  sys::MemoryFigures atMany;
};

// request(i) makes request number i; memory is read after `few` and after
// `many` of them.
template <typename Request>
Sighting Watch(const char* who, Request request, int few, int many) {
  Sighting sighting{who, few, many, {}, {}};
  // The counter runs on through both loops: with few 10 and many 100 the second loop makes
  // requests 10 to 99, so 90 requests lie between the readings.
  int done = 0;
  for (; done < few; ++done) request(done);
  sighting.atFew = sys::Memory();
  for (; done < many; ++done) request(done);
  sighting.atMany = sys::Memory();
  return sighting;
}

// Checks and reads that miss, in turn; every one goes to the driver.
Sighting WatchLibrary(const RunSettings& settings) {
  BenchFolder folder(1);
  LoadedLibrary library(folder);
  unsigned char buffer[kReadLength] = {};
  auto request = [&](int i) {
    // Odd requests read, and reset first: without it the same read repeated could be answered from
    // the cache and not reach the driver.
    if (i % 2) library.reset();
    const int result =
        i % 2 ? library.readKey(buffer, kReadLength, 0, kReadFileId)
              : library.checkKey(0);
    if (result != 0) Fail(library.ErrorText());
  };
  return Watch("library", request, settings.fewRequests, settings.manyRequests);
}

Sighting WatchBare(const char* who, const std::string& driverStem, int many,
                   const RunSettings& settings) {
  BenchFolder folder(1, driverStem);
  // The library object is a temporary that ends with this statement; only its paths are kept for
  // the bare requests.
  const RequestPaths paths = LoadedLibrary(folder).Paths();
  unsigned char buffer[kReadLength] = {};
  auto noLap = [](std::size_t) {};
  auto request = [&](int i) {
    // Same odd and even split as in WatchLibrary, so both rows see the same mixture of operations.
    if (i % 2) {
      BareRequest(paths, ReadOperation{buffer}, noLap);
    } else {
      BareRequest(paths, CheckOperation{}, noLap);
    }
  };
  return Watch(who, request, settings.fewRequests, many);
}

std::string Signed(long long value) {
  return (value > 0 ? "+" : "") + std::to_string(value);
}

void AddFigure(Table& table, const Sighting& s, const char* figure,
               std::size_t sys::MemoryFigures::*field) {
  const std::size_t before = s.atFew.*field;
  const std::size_t after = s.atMany.*field;
  // Cast before subtracting: the figures are unsigned, and a drop in memory would otherwise wrap
  // to a huge number.
  const long long change =
      static_cast<long long>(after) - static_cast<long long>(before);
  // The per-request figure is an integer division that drops the fraction: +4096 over 90 requests
  // shows +45, but +50 shows 0. The max keeps the divisor from being 0 when many equals few.
  table.rows.push_back({s.who, figure, std::to_string(s.few),
                        std::to_string(before), std::to_string(s.many),
                        std::to_string(after), Signed(change),
                        Signed(change / std::max(1, s.many - s.few))});
}

}  // namespace

void RunMemoryBench(const RunSettings& settings, Report& report) {
  // A braced list is evaluated in order, so the library is watched first, and rows[0] below relies
  // on that place.
  const Sighting rows[] = {
      WatchLibrary(settings),
      WatchBare("bare", kServingStem, settings.manyRequests, settings)};
  Table table{"Process memory as requests go by",
              {"requests", "figure", "after", "bytes", "after", "bytes",
               "change", "per request"},
              {},
              "Requests alternate ManagerCheckKey and a ManagerReadKey miss; "
              "the bare rows make the floor's system steps as often."};
  for (const Sighting& s : rows) {
    AddFigure(table, s, sys::PrivateBytesName(),
              &sys::MemoryFigures::privateBytes);
    AddFigure(table, s, sys::HeapBytesName(), &sys::MemoryFigures::heapBytes);
  }
  report.Add(table);
  const Sighting& library = rows[0];
  // Both figures must match to the byte; the bare row is shown for comparison and not judged.
  const bool same = library.atFew.heapBytes == library.atMany.heapBytes &&
                    library.atFew.privateBytes == library.atMany.privateBytes;
  report.Add(CheckRow{"5. library's memory after " +
                          std::to_string(library.many) +
                          " requests equals "
                          "that after " +
                          std::to_string(library.few),
                      same});
}

}  // namespace vorn::bench
