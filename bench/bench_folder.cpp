// SPDX-License-Identifier: Apache-2.0
#include "bench_folder.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "admission/driver_folder.h"
#include "admission/remembered_driver.h"
#include "core/contract.h"
#include "system.h"

#ifdef _WIN32
#include <process.h>
#define VORN_BENCH_PID _getpid()
#else
#include <unistd.h>
#define VORN_BENCH_PID getpid()
#endif

namespace vorn::bench {

namespace fs = std::filesystem;

namespace {

std::string FreshDir() {
  static std::atomic<int> counter{0};
  const std::string dir = sys::TempRoot() + "vorn-bench-" +
                          std::to_string(VORN_BENCH_PID) + "-" +
                          std::to_string(counter++);
  fs::create_directories(fs::path(dir) / kDriverFolderName);
  return dir + platform::PlatformNaming().separator;
}

// The index is padded to three digits, so 7 gives key_idle_007 plus the suffix.
std::string IdleName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "key_idle_%03d", index);
  return name + DriverSuffix();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed open is caught here too, because writing to a stream that did not open leaves it
  // failed.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Throws on a missing export, so a constructed LoadedLibrary never holds a null entry.
template <typename Function>
Function Export(const platform::LoadedModule& module, const char* name) {
  auto entry = module.Find<Function>(name);
  if (!entry) throw std::runtime_error(std::string("missing export ") + name);
  return entry;
}

}  // namespace

std::string LibraryFileName() {
#ifdef _WIN32
  return "VornManage.dll";
#else
  return "libVornManage.so";
#endif
}

std::string DriverSuffix() { return DriverFileSuffix(); }

BenchFolder::BenchFolder(int driverCount, const std::string& driverStem,
                         const std::string& librarySubdir)
    : dir_(FreshDir()) {
  // The destructor does not run when a constructor throws, so a half-filled folder is removed
  // here. The error_code overload keeps a failed removal from replacing the exception being
  // rethrown.
  try {
    Fill(driverCount, driverStem, librarySubdir);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    throw;
  }
}

void BenchFolder::Fill(int driverCount, const std::string& driverStem,
                       const std::string& librarySubdir) const {
  const std::string bin = sys::ProgramDir();
  const char separator = platform::PlatformNaming().separator;
  const std::string drivers = dir_ + kDriverFolderName + separator;
  const std::string driver =
      bin + "benchdrivers" + separator + driverStem + DriverSuffix();
  const std::string library =
      librarySubdir.empty() ? bin : bin + librarySubdir + separator;
  sys::CopyBinary(library + LibraryFileName(), LibraryPath());
  sys::CopyBinary(driver, drivers + kServingStem + DriverSuffix());
  for (int i = 1; i < driverCount; ++i) {
    sys::CopyBinary(driver, drivers + IdleName(i));
  }
  WriteText(RememberedDriverPathIn(dir_), kServingStem + DriverSuffix());
}

BenchFolder::~BenchFolder() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

LoadedLibrary::LoadedLibrary(const BenchFolder& folder)
    : module_(std::make_unique<platform::LoadedModule>(folder.LibraryPath())) {
  if (!module_->IsLoaded()) {
    throw std::runtime_error("cannot load " + folder.LibraryPath() + ": " +
                             module_->LoadError());
  }
  checkKey = Export<decltype(checkKey)>(*module_, "ManagerCheckKey");
  readKey = Export<decltype(readKey)>(*module_, "ManagerReadKey");
  getKeyId = Export<decltype(getKeyId)>(*module_, "ManagerGetKeyID");
  writeKey = Export<decltype(writeKey)>(*module_, "ManagerWriteKey");
  reset = Export<decltype(reset)>(*module_, "ManageReset");
  lastErrStr = Export<decltype(lastErrStr)>(*module_, "GetLastErrStr");
  support = Export<decltype(support)>(*module_, "ManagerSupport");
}

RequestPaths LoadedLibrary::Paths() const {
  std::string path = platform::ModuleFilePath(module_->Handle()).value_or("");
  const std::string dir = path.substr(0, platform::LastSeparator(path) + 1);
  const std::string listed = kServingStem + DriverSuffix();
  return {RememberedDriverPathIn(dir), DriverSearchPatternIn(dir),
          DriverFilePathIn(dir, listed), listed};
}

std::string LoadedLibrary::ErrorText() const {
  char text[4096] = {};
  int size = sizeof text;
  lastErrStr(text, &size);
  return text;
}

}  // namespace vorn::bench
