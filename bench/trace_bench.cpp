// SPDX-License-Identifier: Apache-2.0
// What the trace costs when it is off: the library against the same
// library built with every trace hook compiled to nothing (vorn_library
// UNTRACED), both on the same kind of folder, the samples of the two
// interleaved.
#include <cstdint>
#include <vector>

#include "bench_folder.h"
#include "benches.h"
#include "core/contract.h"

namespace vorn::bench {

namespace {

constexpr int kFileId = 3;
constexpr int kLength = kKeyFileSize;
constexpr const char* kUntracedDir = "untraced";

struct Pair {
  Pair()
      : folder(1),
        untracedFolder(1, kServingStem, kUntracedDir),
        library(folder),
        untraced(untracedFolder) {}
  BenchFolder folder;
  BenchFolder untracedFolder;
  LoadedLibrary library;
  LoadedLibrary untraced;
};

struct Check {
  const LoadedLibrary* library;
  void operator()() const {
    if (library->checkKey(0) != 0) Fail(library->ErrorText());
  }
};

struct Hit {
  const LoadedLibrary* library;
  unsigned char* buffer;
  void operator()() const {
    if (library->readKey(buffer, kLength, 0, kFileId) != 0) Fail("read failed");
    KeepAlive(buffer[0]);
  }
};

unsigned char* PageAligned(std::vector<unsigned char>& storage) {
  constexpr std::size_t kPage = 4096;
  storage.assign(2 * kPage, 0);
  const auto at = reinterpret_cast<std::uintptr_t>(storage.data());
  return storage.data() + (kPage - at % kPage) % kPage;
}

}  // namespace

void RunTraceBench(const RunSettings& settings, Report& report) {
  // A difference of 1 % is below the run-to-run spread of single pairs:
  // three times the pairs of the other request rows.
  Options requestOptions = settings.requestOptions;
  requestOptions.repetitions *= 3;
  Pair pair;
  std::vector<unsigned char> storage;
  unsigned char* buffer = PageAligned(storage);
  Hit{&pair.library, buffer}();
  Hit{&pair.untraced, buffer}();
  report.Add(TargetRow{"8. trace off: cache hit, ManagerReadKey 1024 bytes",
                       "the same library built without the trace",
                       Compare(Hit{&pair.library, buffer},
                               Hit{&pair.untraced, buffer}, settings.options),
                       1.01});
  report.Add(TargetRow{
      "8. trace off: ManagerCheckKey, first listed driver",
      "the same library built without the trace",
      Compare(Check{&pair.library}, Check{&pair.untraced}, requestOptions),
      1.01});
}

}  // namespace vorn::bench
