// SPDX-License-Identifier: Apache-2.0
// Vendors ship a driver with its own DLLs in the driver folder: the loader
// must look for them beside the driver, and never in the host's current
// directory, where anyone may plant a DLL of that name.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "test_support.h"

namespace vorn::test {
namespace {

fs::path VendorFile(const std::string& copy) {
  return BuildBin() / "testdrivers" / "vendor" / copy /
         ("vorn_vendor" + DriverSuffix());
}

// The host's current directory for one test, given back when it ends.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const fs::path& dir) : before_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~CurrentDirectory() { fs::current_path(before_); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  fs::path before_;
};

struct DependencyCase {
  const char* name;
  bool vendorBeside;          // the vendor's own copy in vorndll
  bool strangerInCurrentDir;  // another DLL of that name where the host runs
  int result;
  std::string text;
};

void PrintTo(const DependencyCase& row, std::ostream* out) { *out << row.name; }

class DriverDependencies : public testing::TestWithParam<DependencyCase> {};

TEST_P(DriverDependencies, VendorDllBesideTheDriverIsTheOneLoaded) {
  const DependencyCase& row = GetParam();
  Sandbox sandbox;
  const std::string name = DriverName("key_v");
  fs::copy_file(BuiltTestDriver("key_test_vendor"), sandbox.DriverDir() / name);
  const fs::path vendorName = VendorFile("beside").filename();
  if (row.vendorBeside) {
    fs::copy_file(VendorFile("beside"), sandbox.DriverDir() / vendorName);
  }
  const fs::path hostDir = sandbox.Dir() / "host";
  fs::create_directory(hostDir);
  if (row.strangerInCurrentDir) {
    fs::copy_file(VendorFile("stranger"), hostDir / vendorName);
  }
  {
    CurrentDirectory inHostDir(hostDir);
    Library library(sandbox.LibraryPath());
    EXPECT_EQ(library.checkKey(0), row.result);
    EXPECT_EQ(library.ErrorText(), row.text);
  }
  EXPECT_FALSE(fs::exists(hostDir / "vorn_vendor_ran.mark"))
      << "the DLL planted in the current directory ran in the host";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DriverDependencies,
    testing::Values(
        DependencyCase{"BesideTheDriver", true, false, 0, ""},
        DependencyCase{"BesideWinsOverCurrentDirectory", true, true, 0, ""},
        DependencyCase{"Missing", false, false, VORN_RESULT_NO_DRIVER,
                       "load " + DriverName("key_v") + " error\r\n"},
        DependencyCase{"OnlyInCurrentDirectoryIsNotTaken", false, true,
                       VORN_RESULT_NO_DRIVER,
                       "load " + DriverName("key_v") + " error\r\n"}),
    CaseName());

}  // namespace
}  // namespace vorn::test
