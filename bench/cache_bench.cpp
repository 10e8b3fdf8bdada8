// SPDX-License-Identifier: Apache-2.0
// A hit is one flag test, one copy and a second look at the flag; its
// floor is the same three steps written plainly, from memory shared the
// same way, through an export of the same shape. What the second look
// costs against the copy alone is a row of its own.
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_folder.h"
#include "benches.h"
#include "core/contract.h"
#include "system.h"

namespace vorn::bench {

namespace {

constexpr int kFileId = 3;
constexpr int kLength = kKeyFileSize;

using ReadShared = decltype(&::ManagerReadKey);

std::string FloorLibraryPath() {
#ifdef _WIN32
  return sys::ProgramDir() + "bench_floor.dll";
#else
  return sys::ProgramDir() + "bench_floor.so";
#endif
}

void FillCache(const LoadedLibrary& library, unsigned char* buffer) {
  library.reset();
  if (library.readKey(buffer, kLength, 0, kFileId) != 0) {
    Fail("cache fill failed: " + library.ErrorText());
  }
  for (int i = 0; i < kLength; ++i) {
    if (buffer[i] != static_cast<unsigned char>(i + kFileId)) {
      Fail("cache fill gave byte " + std::to_string(buffer[i]) + " at " +
           std::to_string(i));
    }
  }
}

// The copy's speed depends on where its destination lies against its
// source (both slots start 3072 bytes into a page); a page-aligned
// destination keeps that the same in every run and for both sides.
unsigned char* PageAligned(std::vector<unsigned char>& storage) {
  constexpr std::size_t kPage = 4096;
  storage.assign(2 * kPage, 0);
  const auto at = reinterpret_cast<std::uintptr_t>(storage.data());
  return storage.data() + (kPage - at % kPage) % kPage;
}

// Ours and the floor run the very same machine code but for the function
// they call: at tens of nanoseconds the placement of a loop shows.
struct Reader {
  ReadShared read;
  unsigned char* buffer;
  void operator()() const {
    if (read(buffer, kLength, 0, kFileId) != 0) Fail("cached read failed");
    KeepAlive(buffer[0]);
  }
};

}  // namespace

void RunCacheBench(const RunSettings& settings, Report& report) {
  BenchFolder folder(1);
  LoadedLibrary library(folder);
  platform::LoadedModule floorModule(FloorLibraryPath());
  auto copyOnly = floorModule.Find<ReadShared>("BenchReadShared");
  auto checked = floorModule.Find<ReadShared>("BenchReadSharedChecked");
  if (!copyOnly || !checked) Fail("cannot load " + FloorLibraryPath());
  std::vector<unsigned char> storage;
  unsigned char* buffer = PageAligned(storage);
  FillCache(library, buffer);
  report.Add(TargetRow{"1. cache hit: ManagerReadKey, 1024 bytes",
                       "export testing a flag, copying 1024 bytes from shared "
                       "memory and testing the flag again",
                       Compare(Reader{library.readKey, buffer},
                               Reader{checked, buffer}, settings.options),
                       1.05});
  report.Add(TargetRow{"1. the torn-copy check alone: flag, copy, flag again",
                       "export copying 1024 bytes from shared memory",
                       Compare(Reader{checked, buffer},
                               Reader{copyOnly, buffer}, settings.options),
                       1.25});
}

}  // namespace vorn::bench
