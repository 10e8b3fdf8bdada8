// SPDX-License-Identifier: Apache-2.0
// vornkey certify and drivers against module files made to hang, exhaust or
// fool a reader of their tables, made here rather than shipped: each must
// end within a deadline, with every point told, and the image never passed
// on tables it did not read.
#include <gtest/gtest.h>

#include <functional>

#include "case_name.h"
#include "crafted_modules.h"
#include "test_support.h"
#include "tool_runner.h"
#include "tools_helpers.h"

namespace vorn::test {
namespace {

// Far above what a bounded read of any of them takes, on a busy machine.
constexpr int kDeadlineSeconds = 120;
constexpr std::size_t kLongName = std::size_t{8} << 20;

fs::path ExampleDriver() {
  return BuildBin().parent_path() / "examples" / "vorndll" /
         DriverName("key_example");
}

struct CraftedCase {
  std::string name;
  std::function<void(const fs::path&)> make;
  std::string verdict;  // of the image point
  std::string says;     // in its line
};
void PrintTo(const CraftedCase& row, std::ostream* out) { *out << row.name; }

std::function<void(const fs::path&)> Bytes(std::function<std::string()> make) {
  return [make](const fs::path& target) { WriteFile(target, make()); };
}

// The guide's driver, grown to 1 GiB of holes.
void Sparse(const fs::path& target) {
  fs::copy_file(ExampleDriver(), target);
  fs::resize_file(target, std::uintmax_t{1} << 30);
}

std::vector<CraftedCase> Cases() {
  std::vector<CraftedCase> cases = {
      {"SparseGigabyte", Sparse, "fail", "is 1024 MiB, and certify reads no"}};
#ifdef _WIN32
  cases.push_back({"ExportsOnOneLongName", Bytes([] {
                     return PeWithExportsOnOneName(65535, kLongName);
                   }),
                   "warn", "not checked: the export names longer than 4096"});
  cases.push_back({"ImportsOnOneLongName", Bytes([] {
                     return PeWithImportsOnOneName(100000, kLongName);
                   }),
                   "warn", "not checked: the import names longer than 4096"});
#else
  cases.push_back(
      {"EndlessSymbols", Bytes(ElfWithEndlessSymbols), "warn",
       "not checked: the dynamic symbols past the end of the file"});
  cases.push_back({"SymbolsOnOneLongName", Bytes([] {
                     return ElfWithSymbolsOnOneName(100000, kLongName);
                   }),
                   "warn", "not checked: the export names longer than 4096"});
#endif
  return cases;
}

std::string Shown(const ToolRun& run) {
  return "exit " + std::to_string(run.exitCode) + ", output:\n" + run.output;
}

class CraftedImage : public testing::TestWithParam<CraftedCase> {
 protected:
  fs::path Place() {
    const fs::path target = sandbox_.DriverDir() / DriverName("key_crafted");
    GetParam().make(target);
    return target;
  }
  Sandbox sandbox_;
};

TEST_P(CraftedImage, CertifyEndsAndNeverPassesWhatItDidNotRead) {
  const BoundedToolRun run = RunToolWithin(
      BuiltVornkey(), {"certify", Place().string(), "--cycles", "20"},
      kDeadlineSeconds);
  ASSERT_FALSE(run.timedOut) << Shown(run);
  // 1 for a failed point; a crash or an escaped exception ends otherwise.
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << Shown(run);
  ASSERT_FALSE(run.lines.empty()) << Shown(run);
  EXPECT_EQ(run.lines.back().rfind("certify: ", 0), 0u) << Shown(run);
  std::string image;
  for (const std::string& line : run.lines) {
    if (line.rfind("image: ", 0) == 0) image = line;
  }
  EXPECT_EQ(image.rfind("image: " + GetParam().verdict + ": ", 0), 0u)
      << Shown(run);
  EXPECT_NE(image.find(GetParam().says), std::string::npos) << Shown(run);
}

// The driver list reads the same tables to explain a failed load.
TEST_P(CraftedImage, DriversEndsAndNamesTheDriver) {
  Place();
  const BoundedToolRun run = RunToolWithin(
      BuiltVornkey(), {"--dll", sandbox_.LibraryPath().string(), "drivers"},
      kDeadlineSeconds);
  ASSERT_FALSE(run.timedOut) << Shown(run);
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << Shown(run);
  EXPECT_NE(run.output.find("driver: " + DriverName("key_crafted")),
            std::string::npos)
      << Shown(run);
}

INSTANTIATE_TEST_SUITE_P(Files, CraftedImage, testing::ValuesIn(Cases()),
                         CaseName());

}  // namespace
}  // namespace vorn::test
