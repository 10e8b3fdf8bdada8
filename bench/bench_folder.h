// SPDX-License-Identifier: Apache-2.0
// A fresh folder shaped as a host installs the library: the library, its
// driver folder with the serving driver and idle ones, and "tempfile.key"
// naming the serving driver.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "vornmanage.h"

namespace vorn::bench {

inline constexpr const char* kServingStem = "key_serve";
// The same driver without handing its runtime's memory back at unload.

std::string LibraryFileName();
std::string DriverSuffix();

class BenchFolder {
 public:
  // driverCount drivers in all, the serving one among them; each a copy of
  // the built driver `driverStem`. The library comes from `librarySubdir`
  // of the program's folder when one is given.
  explicit BenchFolder(int driverCount,
                       const std::string& driverStem = kServingStem,
                       const std::string& librarySubdir = "");
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string LibraryPath() const { return dir_ + LibraryFileName(); }

 private:
  void Fill(int driverCount, const std::string& driverStem,
            const std::string& librarySubdir) const;

  std::string dir_;
};

// The paths the library itself builds for a request, taken from where the
// loader says it put the library.
struct RequestPaths {
  std::string remembered;
  std::string pattern;
  std::string driver;
  std::string listedName;
};

// The library of a folder, loaded for the benchmark's lifetime.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const BenchFolder& folder);

  RequestPaths Paths() const;
  std::string ErrorText() const;

  decltype(&::ManagerCheckKey) checkKey = nullptr;
  decltype(&::ManagerReadKey) readKey = nullptr;
  decltype(&::ManagerGetKeyID) getKeyId = nullptr;
  decltype(&::ManagerWriteKey) writeKey = nullptr;
  decltype(&::ManageReset) reset = nullptr;
  decltype(&::GetLastErrStr) lastErrStr = nullptr;
  decltype(&::ManagerSupport) support = nullptr;
  platform::ModuleHandle Handle() const { return module_->Handle(); }

 private:
  std::unique_ptr<platform::LoadedModule> module_;
};

}  // namespace vorn::bench
