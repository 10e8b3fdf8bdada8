// SPDX-License-Identifier: Apache-2.0
// vornkey certify run as a real child process against every test driver,
// the software key and the guide's example: each point's verdict compared
// with what the driver does wrong, and nothing else failed.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <map>
#include <regex>

#include "case_name.h"
#include "test_support.h"
#include "tool_runner.h"
#include "tools_helpers.h"

namespace vorn::test {
namespace {

using Verdicts = std::map<std::string, std::string>;

// Both maps are keyed by the point's name, but a point whose line ends after the verdict has no
// entry in details, so look there before using at().
struct Report {
  Verdicts verdicts;  // point name -> pass, warn, fail
  Verdicts details;   // point name -> what follows the verdict
  std::string summary;
};

// "<point>: <verdict>: <detail>" lines between the first and last
// "certify:" lines.
Report Parse(const ToolRun& run) {
  Report report;
  for (const std::string& line : run.lines) {
    // The heading starts with "certify: " as well; the summary comes later and overwrites it, so
    // the last such line is what stays.
    if (line.rfind("certify: ", 0) == 0) {
      report.summary = line;
      continue;
    }
    const std::size_t name = line.find(": ");
    // Lines indented by two blanks continue a point and are skipped, even when they hold a colon.
    if (line.rfind("  ", 0) == 0 || name == std::string::npos) continue;
    // For "text: warn: none", name is 4 and the second colon is at 10, so the verdict is the 4
    // characters from 6, "warn". Without a second colon the count becomes huge and substr takes
    // the rest of the line.
    const std::size_t verdict = line.find(':', name + 2);
    report.verdicts[line.substr(0, name)] =
        line.substr(name + 2, verdict - name - 2);
    // The detail is cut right behind the colon and so keeps its leading blank, which
    // SlowCallOnly's pattern expects.
    if (verdict != std::string::npos && verdict + 2 <= line.size())
      report.details[line.substr(0, name)] = line.substr(verdict + 1);
  }
  return report;
}

// Whether a warning says no more than that some call took long.
bool SlowCallOnly(const std::string& detail) {
  // The pattern must match the whole detail. " ReadHardKey takes 40 ms, and a host waits that long
  // in each request it serves" does, with or without a further part after a semicolon; any other
  // opening does not. Change it together with certify's wording, or slow machines will fail the
  // test.
  static const std::regex kSlow(
      " [A-Za-z]+ takes [0-9]+ ms, and a host waits that long in each request "
      "it serves(; .*)?");
  return std::regex_match(detail, kSlow);
}

// Added to nearly every check, since the child's exit code and output are all there is to tell why
// a run went wrong.
std::string Shown(const ToolRun& run) {
  return "exit " + std::to_string(run.exitCode) + ", output:\n" + run.output;
}

fs::path ExampleDriver() {
  return BuildBin().parent_path() / "examples" / "vorndll" /
         DriverName("key_example");
}

// Tells Certify::Place where the driver's file comes from: copied from a build folder, placed by
// AddKeySoft, or written on the spot.
enum class Source { kTestDriver, kKeySoft, kExample, kOtherMachine };

// One row of the table below. `stem` names the file in the sandbox, and for a test driver also the
// one it is copied from.
struct CertifyCase {
  std::string name;
  std::string stem;  // its file name without suffix
  Source source = Source::kTestDriver;
  std::vector<std::string> options;
  Verdicts expected;  // every point not named must pass
};
// GoogleTest finds this by argument lookup, so it has to stay in the namespace of CertifyCase.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const CertifyCase& row, std::ostream* out) { *out << row.name; }

const std::vector<std::string> kShort = {"--cycles", "50"};
// "--operations" must stay last: the test looks at the last option alone to decide whether that
// point is due.
const std::vector<std::string> kOperations = {"--cycles", "50", "--operations"};
// The short timeout is for a driver that never returns, as each stalled call costs the full wait.
const std::vector<std::string> kQuick = {"--cycles", "50", "--timeout", "1"};
const Verdicts kNoText = {{"text", "warn"}};
// A driver that ends or stalls its process whenever it is challenged.
const Verdicts kEndsChallenges = {{"challenge", "fail"},
                                  {"text", "warn"},
                                  {"unload", "fail"},
                                  {"time", "fail"}};
// When the driver does not load, the points that need it are warnings and unload is the failure.
// The image is not named here and so must pass, unless a row adds it.
const Verdicts kNotLoaded = {{"unload", "fail"},
                             {"exports", "warn"},
                             {"challenge", "warn"},
                             {"text", "warn"},
                             {"time", "warn"}};

// insert keeps what is there already, so on a shared point the first argument wins.
// With(kNotLoaded, {{"image", "fail"}}) gives six entries, the five of kNotLoaded and the image.
Verdicts With(Verdicts verdicts, const Verdicts& more) {
  verdicts.insert(more.begin(), more.end());
  return verdicts;
}

// GoogleTest builds a new fixture for each row, so a row finds no driver left over from another.
class Certify : public testing::TestWithParam<CertifyCase> {
 protected:
  // The driver copied into a folder of its own, under its own name.
  fs::path Place(const CertifyCase& row) {
    const fs::path target = sandbox_.DriverDir() / DriverName(row.stem);
    switch (row.source) {
      case Source::kKeySoft:
        // AddKeySoft picks the file's name itself, so `target` is not used for this source.
        return AddKeySoft(sandbox_);
      case Source::kExample:
        fs::copy_file(ExampleDriver(), target);
        return target;
      case Source::kOtherMachine:
        WriteOtherMachineModule(target);
        return target;
      // Leaves the switch for the copy below, the one path that needs the stem to name a built
      // test driver.
      case Source::kTestDriver:
        break;
    }
    fs::copy_file(BuiltTestDriver(row.stem), target);
    return target;
  }

  Sandbox sandbox_;
};

TEST_P(Certify, FailsExactlyThePointsTheDriverBreaks) {
  const CertifyCase& row = GetParam();
  std::vector<std::string> args = {"certify", Place(row).string()};
  args.insert(args.end(), row.options.begin(), row.options.end());
  const ToolRun run = RunTool(BuiltVornkey(), args);
  const Report report = Parse(run);
  std::vector<std::string> points = {"image", "exports", "challenge",
                                     "text",  "unload",  "time"};
  if (!row.options.empty() && row.options.back() == "--operations")
    points.push_back("operations");
  // The count is checked here and each name in the loop, so together they rule out a missing point
  // and an extra one. Both are ASSERTs, as at() below would throw on a missing name.
  ASSERT_EQ(report.verdicts.size(), points.size()) << Shown(run);
  int passed = 0, failed = 0, warned = 0;
  for (const std::string& point : points) {
    ASSERT_TRUE(report.verdicts.count(point)) << point << "\n" << Shown(run);
    const std::string& verdict = report.verdicts.at(point);
    // A comparison adds 0 or 1. The tallies come from the verdicts as reported, not as expected,
    // and are later held against certify's own summary.
    passed += verdict == "pass";
    failed += verdict == "fail";
    warned += verdict == "warn";
    auto expected = row.expected.find(point);
    // A cycle's time is a figure, not a test: it may only never fail.
    if (point == "time" && expected == row.expected.end()) {
      EXPECT_NE(verdict, "fail") << Shown(run);
      continue;
    }
    // So is a call's: on a busy machine a driver that passes may still
    // take a slow moment, which certify only warns about.
    if (point == "operations" && expected == row.expected.end() &&
        verdict == "warn" && report.details.count(point) &&
        SlowCallOnly(report.details.at(point))) {
      continue;
    }
    // A point the row does not name has to pass.
    EXPECT_EQ(verdict,
              expected == row.expected.end() ? "pass" : expected->second)
        << point << "\n"
        << Shown(run);
  }
  EXPECT_EQ(report.summary, "certify: " + std::to_string(passed) + " passed, " +
                                std::to_string(failed) + " failed, " +
                                std::to_string(warned) + " warnings")
      << Shown(run);
  // Warnings alone leave the exit code at 0; a single failure makes it 1.
  EXPECT_EQ(run.exitCode, failed > 0 ? 1 : 0) << Shown(run);
}

// A new row lists just the points that do not pass, and an empty map means that all do.
// VendorMissing and LoadFails both end unloaded, but the first also fails its image while the
// second has a sound one. A driver whose fault shows in its check or read calls needs kOperations,
// since a run without that option has no such point to judge.
INSTANTIATE_TEST_SUITE_P(
    Drivers, Certify,
    testing::Values(
        CertifyCase{"KeySoft", "key_soft", Source::kKeySoft, kOperations, {}},
        // The default cycles, as a driver maker runs it.
        CertifyCase{"GuideExample", "key_example", Source::kExample, {}, {}},
        CertifyCase{"ExampleOperations",
                    "key_example",
                    Source::kExample,
                    kOperations,
                    {}},
        CertifyCase{
            "Full", "key_test_full", Source::kTestDriver, kOperations, {}},
        CertifyCase{"NoSupport",
                    "key_test_nosupport",
                    Source::kTestDriver,
                    kShort,
                    {{"exports", "fail"}, {"challenge", "fail"}}},
        CertifyCase{"CheckOnly", "key_test_checkonly", Source::kTestDriver,
                    kOperations, kNoText},
        CertifyCase{"NoErrorText", "key_test_noerrstr", Source::kTestDriver,
                    kShort, kNoText},
        CertifyCase{"LowerCaseExport",
                    "key_test_lowercase",
                    Source::kTestDriver,
                    kShort,
                    {{"exports", "warn"}}},
        CertifyCase{"OtherMachine", "key_other", Source::kOtherMachine, kShort,
                    With(kNotLoaded, {{"image", "fail"}})},
        CertifyCase{"VendorMissing", "key_test_vendor", Source::kTestDriver,
                    kShort, With(kNotLoaded, {{"image", "fail"}})},
        CertifyCase{"TextFill",
                    "key_mis_textfill",
                    Source::kTestDriver,
                    kShort,
                    {{"text", "fail"}}},
        CertifyCase{"TextPastEnd",
                    "key_mis_textover",
                    Source::kTestDriver,
                    kShort,
                    {{"text", "fail"}}},
        CertifyCase{"AnswerGarbage", "key_mis_answer_garbage",
                    Source::kTestDriver, kShort,
                    With(kNoText, {{"challenge", "fail"}})},
        CertifyCase{"AnswerUnterminated", "key_mis_answer_unterminated",
                    Source::kTestDriver, kShort,
                    With(kNoText, {{"challenge", "fail"}})},
        CertifyCase{"AnswerTail", "key_mis_answer_tail", Source::kTestDriver,
                    kShort, With(kNoText, {{"challenge", "fail"}})},
        CertifyCase{"AnswerSizeMax", "key_mis_answer_sizemax",
                    Source::kTestDriver, kShort,
                    With(kNoText, {{"challenge", "fail"}})},
        CertifyCase{"AnswerSizeNegative", "key_mis_answer_sizeneg",
                    Source::kTestDriver, kShort,
                    With(kNoText, {{"challenge", "fail"}})},
        CertifyCase{"HardWiredAnswer", "key_mis_hardwired", Source::kTestDriver,
                    kShort, With(kNoText, {{"challenge", "fail"}})},
        CertifyCase{"LoadFails", "key_mis_loadfails", Source::kTestDriver,
                    kShort, kNotLoaded},
        CertifyCase{"ThreadLeft", "key_mis_thread", Source::kTestDriver, kShort,
                    With(kNoText, {{"unload", "fail"}})},
        CertifyCase{"HandleLeaked", "key_mis_handle", Source::kTestDriver,
                    kShort, With(kNoText, {{"unload", "fail"}})},
        CertifyCase{"SlotLeaked", "key_mis_slot", Source::kTestDriver, kShort,
                    With(kNoText, {{"unload", "fail"}})},
        CertifyCase{"PastFileLength",
                    "key_mis_fileover",
                    Source::kTestDriver,
                    kOperations,
                    {{"operations", "fail"}}},
        CertifyCase{"Slow",
                    "key_mis_slow",
                    Source::kTestDriver,
                    kOperations,
                    {{"operations", "warn"}}},
        CertifyCase{"Reenters",
                    "key_mis_reenter",
                    Source::kTestDriver,
                    kOperations,
                    {}},
        CertifyCase{"ExitsInSupport", "key_certify_exit", Source::kTestDriver,
                    kShort, kEndsChallenges},
        CertifyCase{"LoopsInSupport", "key_certify_loops", Source::kTestDriver,
                    kQuick, kEndsChallenges},
        CertifyCase{"ForgesTheVerdict",
                    "key_certify_forge",
                    Source::kTestDriver,
                    kShort,
                    {{"exports", "fail"},
                     {"challenge", "fail"},
                     {"text", "fail"},
                     {"unload", "fail"},
                     {"time", "fail"}}},
        CertifyCase{"PlainOperations",
                    "key_certify_plain",
                    Source::kTestDriver,
                    kOperations,
                    {}},
        CertifyCase{"ReadsItsWholeFile",
                    "key_certify_wholeread",
                    Source::kTestDriver,
                    kOperations,
                    {{"operations", "fail"}}},
        CertifyCase{"LeaksPerRead",
                    "key_certify_readleak",
                    Source::kTestDriver,
                    kOperations,
                    {{"operations", "fail"}}},
        CertifyCase{"Throws",
                    "key_certify_throws",
                    Source::kTestDriver,
                    kOperations,
                    {{"operations", "fail"}}},
        CertifyCase{"ThreadWakesAfterUnload",
                    "key_certify_latethread",
                    Source::kTestDriver,
                    kOperations,
                    {{"operations", "fail"}}},
        CertifyCase{"TextUnended",
                    "key_certify_unended",
                    Source::kTestDriver,
                    kOperations,
                    {{"text", "fail"}}},
        CertifyCase{"FilePattern",
                    "key_mis_pattern",
                    Source::kTestDriver,
                    kOperations,
                    {}}),
    CaseName());

// For runs that the table cannot express, because they need a second file, several runs or a look
// at the exact words.
class CertifyRun : public testing::Test {
 protected:
  Sandbox sandbox_;
};

// What the driver needs from its own folder counts as its own.
TEST_F(CertifyRun, TakesAnImportBesideTheDriverAsItsOwn) {
  const fs::path driver = sandbox_.DriverDir() / DriverName("key_test_vendor");
  fs::copy_file(BuiltTestDriver("key_test_vendor"), driver);
  const std::string vendor = DriverName("vorn_vendor");
  // The same driver without this library is the table's VendorMissing row, where the image fails.
  // The one copied file is what turns the verdict round.
  fs::copy_file(BuildBin() / "testdrivers" / "vendor" / "beside" / vendor,
                sandbox_.DriverDir() / vendor);
  const ToolRun run =
      RunTool(BuiltVornkey(), {"certify", driver.string(), "--cycles", "20"});
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  const Report report = Parse(run);
  EXPECT_EQ(report.verdicts.at("image"), "pass") << Shown(run);
  // The pass alone would not show that the import was noticed, so the output must also name the
  // library and where it was found.
  EXPECT_NE(run.output.find("from its own folder, " + vendor),
            std::string::npos)
      << Shown(run);
}

// The kit in a helper beside the driver answers for the helper's path: the
// advice names the helper, not the settings.
TEST_F(CertifyRun, NamesTheHelperThatHoldsTheKit) {
  const fs::path built = BuildBin() / "testdrivers" / "vendor" / "helper";
  const fs::path driver =
      sandbox_.DriverDir() / DriverName("key_certify_helperkit");
  fs::copy_file(built / DriverName("key_certify_helperkit"), driver);
  const std::string helper = DriverName("vorn_kit_helper");
  // The helper has to lie beside the driver under its built name, since that name is what the
  // failure message must give.
  fs::copy_file(built / helper, sandbox_.DriverDir() / helper);
  const ToolRun run =
      RunTool(BuiltVornkey(), {"certify", driver.string(), "--cycles", "5"});
  EXPECT_EQ(run.exitCode, 1) << Shown(run);
  EXPECT_NE(run.output.find("challenge: fail: answers for " + helper +
                            " beside it, which holds the driver kit"),
            std::string::npos)
      << Shown(run);
  // The settings header is the advice for a driver that holds the kit itself; here it would send
  // the reader to the wrong place.
  EXPECT_EQ(run.output.find("vorn_handshake_settings.h"), std::string::npos)
      << Shown(run);
}

// A fault outside any guard page fails the point it was in, named with the
// call, and the points after it still run.
TEST_F(CertifyRun, ToldAFaultInTheDriverAndWhere) {
  const fs::path driver = sandbox_.DriverDir() / DriverName("key_mis_faults");
  fs::copy_file(BuiltTestDriver("key_mis_faults"), driver);
  // The first run shows that the driver passes while its operations are not called, so the failure
  // of the second comes from them.
  const ToolRun plain =
      RunTool(BuiltVornkey(), {"certify", driver.string(), "--cycles", "20"});
  EXPECT_EQ(plain.exitCode, 0) << Shown(plain);
  const ToolRun run =
      RunTool(BuiltVornkey(),
              {"certify", driver.string(), "--cycles", "20", "--operations"});
  EXPECT_EQ(run.exitCode, 1) << Shown(run);
  const Report report = Parse(run);
  EXPECT_EQ(report.verdicts.at("operations"), "fail") << Shown(run);
  // Shows that certify went on after the fault: had the run ended there, unload would not have
  // passed.
  EXPECT_EQ(report.verdicts.at("unload"), "pass") << Shown(run);
  // The text is checked in two parts, around the fault's code, which is not the same on every
  // platform.
  EXPECT_NE(run.output.find("operations: fail: faults (code 0x"),
            std::string::npos)
      << Shown(run);
  EXPECT_NE(run.output.find(") in CheckHardKey: "), std::string::npos)
      << Shown(run);
}

// Only vornkey speaks: what the driver prints goes nowhere, and the way it
// ended the process is told against the call it was in.
TEST_F(CertifyRun, NamesTheCallThatEndedOrStalledTheDriver) {
  // `said` starts with the point's name, so the blame must fall on the right point as well as on
  // the right call.
  struct Row {
    const char* stem;
    const char* said;
  };
  // The first row names its type and so do the others, which lets the loop's list take Row as its
  // element type. All three drivers go into one sandbox under different names.
  for (const Row& row :
       {Row{"key_certify_exit",
            "challenge: fail: the process exits with status 0 in "
            "HardDllSupport: "},
        Row{"key_certify_loops",
            "challenge: fail: HardDllSupport does not return within 1 s"},
        Row{"key_certify_forge",
            "exports: fail: the process exits with status 0 while it "
            "loads: "}}) {
    const fs::path driver = sandbox_.DriverDir() / DriverName(row.stem);
    fs::copy_file(BuiltTestDriver(row.stem), driver);
    // The timeout of 1 is the "within 1 s" that the looping driver's message must give; change
    // both together.
    const ToolRun run = RunTool(
        BuiltVornkey(),
        {"certify", driver.string(), "--cycles", "5", "--timeout", "1"});
    EXPECT_EQ(run.exitCode, 1) << row.stem << "\n" << Shown(run);
    EXPECT_NE(run.output.find(row.said), std::string::npos) << row.stem << "\n"
                                                            << Shown(run);
    // Without --operations there are six points, so "6 passed" would be a clean result. It must
    // not show up anywhere, not even as words the driver printed itself.
    EXPECT_EQ(run.output.find("6 passed"), std::string::npos) << Shown(run);
    // The heading has to be the very first line, so nothing the driver printed came before it.
    EXPECT_EQ(run.lines.front(), "certify: " + driver.string()) << Shown(run);
  }
}

// A sanitizer's allocator hides what memory a driver keeps: certify does
// not judge it there, so only the handles tell.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char* const kMemoryGrows = "open handles grow by ";
#else
// The other branch repeats a text that the same row asks for already, so under a sanitizer the row
// still holds and simply demands nothing about memory.
const char* const kMemoryGrows = "private memory grows by ";
#endif

// Each fault of the operations is told once, against what caused it.
TEST_F(CertifyRun, TellsWhatTheOperationsDoWrong) {
  // `said` and `unsaid` are looked up in the failing lines only, not in the whole output.
  struct Row {
    const char* stem;
    std::vector<std::string> said;  // in the output, each once
    std::vector<std::string> unsaid;
  };
  // The first row's text breaks off after "at length 7 " on purpose: it fixes how lengths and
  // files are grouped and leaves the rest of the list open. The late thread must be told as a
  // thread left running and not blamed on HardDllSupport.
  const std::vector<Row> rows = {
      {"key_certify_wholeread",
       {"ReadHardKey writes past fileLength (at length 0 of file 0 1 2 3 4 5 "
        "6; at length 1 of file 0 1 2 3 4 5 6; at length 7 "},
       {}},
      {"key_certify_readleak",
       {"operations: fail: open handles grow by ", kMemoryGrows},
       {}},
      // Caught at the call, or where the runtime cannot unwind across
      // modules, the end of the process: either way named.
      {"key_certify_throws", {"CheckHardKey"}, {}},
      {"key_certify_latethread",
       {"operations: fail: a thread it left running faults (code 0x"},
       {"in HardDllSupport"}},
      {"key_certify_textthrows", {"text: fail: "}, {}},
      {"key_certify_unended",
       {"leaves no zero byte",
        "after a failed CheckHardKey, after a failed "
        "ReadHardKey) leaves no zero byte"},
       {}}};
  for (const Row& row : rows) {
    const fs::path driver = sandbox_.DriverDir() / DriverName(row.stem);
    fs::copy_file(BuiltTestDriver(row.stem), driver);
    // --operations is what makes certify call the functions in which most of these drivers go
    // wrong.
    const ToolRun run =
        RunTool(BuiltVornkey(),
                {"certify", driver.string(), "--cycles", "20", "--operations"});
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    std::string failures;
    for (const std::string& line : run.lines) {
      // Passing and warning lines are left out, so a text that appears in one of them can neither
      // satisfy `said` nor break `unsaid`.
      if (line.find(": fail: ") != std::string::npos) failures += line + "\n";
    }
    for (const std::string& said : row.said) {
      const std::size_t at = failures.find(said);
      EXPECT_NE(at, std::string::npos) << said << "\n" << Shown(run);
      // The second search starts one character after the first hit. If there was no hit, npos + 1
      // wraps to 0 and the search finds nothing again, so a missing text is reported once, by the
      // check above.
      EXPECT_EQ(failures.find(said, at + 1), std::string::npos) << said << "\n"
                                                                << Shown(run);
    }
    for (const std::string& unsaid : row.unsaid)
      EXPECT_EQ(failures.find(unsaid), std::string::npos) << Shown(run);
  }
}

// Neither opened nor loaded: a FIFO would keep certify waiting.
TEST_F(CertifyRun, RefusesWhatIsNoFile) {
  std::vector<std::pair<fs::path, std::string>> rows = {
      {sandbox_.DriverDir() / DriverName("key_dir"),
       "image: fail: is a folder"}};
  fs::create_directory(rows[0].first);
#ifndef _WIN32
  // Has to be the second entry, because mkfifo below takes its path from rows[1]. Windows has no
  // such call, so there the folder is the only row.
  rows.emplace_back(sandbox_.DriverDir() / DriverName("key_fifo"),
                    "image: fail: is a FIFO or device");
  ASSERT_EQ(mkfifo(rows[1].first.c_str(), 0600), 0);
#endif
  for (const auto& [driver, said] : rows) {
    // Nobody writes to the FIFO, so opening it for reading would block; that the run comes back at
    // all is part of the test.
    const ToolRun run =
        RunTool(BuiltVornkey(), {"certify", driver.string(), "--cycles", "5"});
    EXPECT_EQ(run.exitCode, 1) << Shown(run);
    EXPECT_NE(run.output.find(said), std::string::npos) << Shown(run);
    // Even a path that is refused gets its full report: the points after the image are still
    // there, with unload failed.
    EXPECT_EQ(Parse(run).verdicts.at("unload"), "fail") << Shown(run);
  }
}

TEST_F(CertifyRun, JsonIsOneObjectWithEveryPoint) {
  const fs::path driver = AddKeySoft(sandbox_);
  const ToolRun run = RunTool(
      BuiltVornkey(), {"certify", driver.string(), "--cycles", "20", "--json"});
  EXPECT_EQ(run.exitCode, 0) << Shown(run);
  // An ASSERT, since the next line takes the first element. One line also means that no text
  // report is mixed in with the JSON.
  ASSERT_EQ(run.lines.size(), 1u) << Shown(run);
  const std::string& json = run.lines[0];
  EXPECT_EQ(json.rfind("{\"driver\":", 0), 0u) << json;
  for (const char* point :
       {"image", "exports", "challenge", "text", "unload", "time"}) {
    // The verdict's value is left open here, because `time` may be a warning on a slow machine;
    // that nothing failed is checked by the "failed" count below.
    EXPECT_NE(
        json.find("{\"name\":\"" + std::string(point) + "\",\"verdict\":\""),
        std::string::npos)
        << point << " in " << json;
  }
  EXPECT_NE(json.find("\"handles_per_cycle\":"), std::string::npos) << json;
  EXPECT_NE(json.find(",\"failed\":0,"), std::string::npos) << json;
}

TEST_F(CertifyRun, RefusesAWrongCommandLine) {
  // The first list spells out its type, and the plain ones after it are converted to that. They
  // cover a missing driver, a zero count, an option without its value, a zero timeout, a second
  // driver and an unknown option.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"certify"},
        {"certify", "key.dll", "--cycles", "0"},
        {"certify", "key.dll", "--cycles"},
        {"certify", "key.dll", "--timeout", "0"},
        {"certify", "key.dll", "other.dll"},
        {"certify", "key.dll", "--fast"}}) {
    const ToolRun run = RunTool(BuiltVornkey(), args);
    // 2 stands for a command line that was not understood, apart from the 1 of a driver that
    // failed. No key.dll is created by this test, so the arguments have to be refused before the
    // file is looked at.
    EXPECT_EQ(run.exitCode, 2) << Shown(run);
    EXPECT_NE(run.output.find("usage: vornkey certify DRIVER"),
              std::string::npos)
        << Shown(run);
  }
}

}  // namespace
}  // namespace vorn::test
