// SPDX-License-Identifier: Apache-2.0
// Both directions of the challenge through the real library: the answer it
// gives a host, checked against one computed here from the library's path,
// and which drivers it accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "core/answer_match.h"
#include "core/proof_string.h"
#include "test_support.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vorn::test {
namespace {

// Parameter rows print as their names.
template <typename Row>
requires requires(const Row& row) { row.name; }
// The overload takes part only for types that have a `name` member, so googletest keeps its own
// printing for everything else used in this file.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Fills host buffers before a call, so that a byte the library writes shows up as a difference.
constexpr char kUntouched = 'Z';
constexpr std::size_t kAnswerBuffer =
    VORN_ANSWER_SIZE;  // what the library gives drivers
const std::string kOverflowText = "output buffer overflow\r\n";

// Changes only the letters A to Z and passes other bytes through, whatever the locale, so a path
// with non-ASCII bytes keeps them as they are.
std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// The answer a host expects for `number` from the library at `path`.
std::string ExpectedProof(int number, const std::string& path) {
  // The text proved is the decimal number, the path and the suffix run together and then lowered.
  // Number 1234 with path "/tmp/A/lib.so" gives "1234/tmp/a/lib.so" followed by the lowered
  // suffix; a negative number brings its minus sign along.
  DesKeySchedule schedule;
  return MakeProofString(
      schedule, VORN_PROOF_KEY_TEXT,
      LowerAscii(std::to_string(number) + path + VORN_PROOF_SUFFIX));
}

// Asks for the path behind the handle instead of reusing the path passed to the loader, because
// the two may be spelled differently and the proof depends on the spelling.
std::string LibraryPathOf(const Library& library) {
  return ModuleFileName(library.Handle());
}

struct Answer {
  std::string bytes;  // the whole host buffer
  // Goes in as the capacity claimed to the library and comes back as the answer's length with its
  // terminating NUL, or 0 when refused.
  int size = 0;
};

// ManagerSupport into a buffer of `capacity` bytes followed by `spare`
// bytes that must stay untouched.
Answer Support(const Library& library, int number, int capacity,
               std::size_t bufferSize) {
  // The claimed capacity and the real buffer size are separate, so a test can claim -1 or one byte
  // too few while the memory behind it stays large enough to show a stray write.
  Answer answer{std::string(bufferSize, kUntouched), capacity};
  library.support(number, answer.bytes.data(), &answer.size);
  return answer;
}

// The answer as text, from a buffer large enough for any path.
std::string SupportText(const Library& library, int number) {
  Answer answer = Support(library, number, 4096, 4096);
  // A refused call becomes readable text that fails the caller's comparison. Without this, size 0
  // would give a count of -1, which substr would take as "everything".
  if (answer.size <= 0)
    return "<no answer, size " + std::to_string(answer.size) + ">";
  // The size counts the terminating NUL, which is dropped here.
  return answer.bytes.substr(0, static_cast<std::size_t>(answer.size - 1));
}

// `text` may not be longer than `size`: the subtraction is unsigned and would wrap to a huge
// count.
std::string Filled(const std::string& text, std::size_t size) {
  return text + std::string(size - text.size(), kUntouched);
}

constexpr int kNumber = 1234;

// --- The library's answer to a host -------------------------------------

struct CapacityCase {
  std::string name;
  // Turns the size the answer needs, known only once the library is loaded, into the capacity to
  // claim.
  int (*capacity)(int need);
  bool fits;
};

// The sandbox must be declared before the library, which is loaded from the path it gives; members
// are destroyed in reverse, so the library also goes first.
class SupportCapacity : public testing::TestWithParam<CapacityCase> {
 protected:
  Sandbox sandbox_;
  Library library_{sandbox_.LibraryPath()};
};

TEST_P(SupportCapacity, WritesTheWholeAnswerOrNothing) {
  const std::string expected = ExpectedProof(kNumber, LibraryPathOf(library_));
  // One byte more than the text, for the NUL.
  const int need = static_cast<int>(expected.size() + 1);
  // Must cover the largest capacity claimed below. "Larger" claims need + 40, which is the text's
  // length + 41, so 64 extra bytes hold it and leave 23 beyond the claim.
  const std::size_t bufferSize = expected.size() + 64;
  Answer answer =
      Support(library_, kNumber, GetParam().capacity(need), bufferSize);
  if (GetParam().fits) {
    EXPECT_EQ(answer.size, need);
    // Comparing the whole buffer also catches writes after the NUL, even inside the claimed
    // capacity.
    EXPECT_EQ(answer.bytes, Filled(expected + '\0', bufferSize));
    EXPECT_EQ(library_.ErrorText(), "");
  } else {
    // A negative capacity must come back as 0 too, not as it went in.
    EXPECT_EQ(answer.size, 0);
    EXPECT_EQ(answer.bytes, Filled("", bufferSize)) << "nothing may be written";
    EXPECT_EQ(library_.ErrorText(), kOverflowText);
  }
}

// "Exact" and "OneShort" pin the limit to the byte. The negative rows catch a capacity that is
// converted to unsigned, where -1 would look like a huge buffer.
INSTANTIATE_TEST_SUITE_P(
    Handshake, SupportCapacity,
    testing::Values(
        CapacityCase{"Exact", [](int need) { return need; }, true},
        CapacityCase{"Larger", [](int need) { return need + 40; }, true},
        CapacityCase{"OneShort", [](int need) { return need - 1; }, false},
        CapacityCase{"Zero", [](int) { return 0; }, false},
        CapacityCase{"Negative", [](int) { return -1; }, false},
        CapacityCase{"MostNegative", [](int) { return INT_MIN; }, false}),
    CaseName{});

struct NumberCase {
  std::string name;
  int number;
};

class SupportNumber : public testing::TestWithParam<NumberCase> {
 protected:
  Sandbox sandbox_;
  Library library_{sandbox_.LibraryPath()};
};

TEST_P(SupportNumber, AnswersTheProofOfNumberAndPath) {
  const int number = GetParam().number;
  const std::string expected = ExpectedProof(number, LibraryPathOf(library_));
  EXPECT_EQ(SupportText(library_, number), expected);
  // The second request catches state left over from the first, such as a buffer or key schedule
  // changed in use.
  EXPECT_EQ(SupportText(library_, number), expected) << "asked again";
  EXPECT_EQ(library_.ErrorText(), "");
}

// The negative rows need the sign in the proved text. INT_MIN has no positive counterpart in an
// int, so formatting that negates the number first would fail on it.
INSTANTIATE_TEST_SUITE_P(
    Handshake, SupportNumber,
    testing::Values(NumberCase{"Zero", 0}, NumberCase{"One", 1},
                    NumberCase{"Challenge", VORN_CHALLENGE_NUMBER},
                    NumberCase{"FiveDigits", 98765}, NumberCase{"MinusOne", -1},
                    NumberCase{"MinusChallenge", -VORN_CHALLENGE_NUMBER},
                    NumberCase{"Largest", INT_MAX},
                    NumberCase{"MostNegative", INT_MIN}),
    CaseName{});

// Where the library is loaded from the second time, and whether it must
// then give the same answer as from its first place.
struct PlaceCase {
  std::string name;
  // Gives the path for the second load and may first create the file there, as "OtherName" does.
  fs::path (*place)(const Sandbox& first, const Sandbox& other);
  bool sameAnswer;
  // The row makes sense only where two spellings of a name open one file, so it is skipped outside
  // Windows.
  bool caseInsensitiveFiles;
};

class SupportPlace : public testing::TestWithParam<PlaceCase> {
 protected:
  Sandbox first_;
  Sandbox other_;
};

TEST_P(SupportPlace, AnswerFollowsTheLibraryFile) {
  const PlaceCase& row = GetParam();
#ifndef _WIN32
  if (row.caseInsensitiveFiles) GTEST_SKIP() << "file names keep their case";
#endif
  std::string firstPath;
  std::string firstAnswer;
  {
    // This library has to be unloaded before the second load. While it is loaded, the loader may
    // hand back the same module under its first path, and the second place would not be tested.
    Library library(first_.LibraryPath());
    firstPath = LibraryPathOf(library);
    firstAnswer = SupportText(library, kNumber);
    EXPECT_EQ(firstAnswer, ExpectedProof(kNumber, firstPath));
  }
  Library library(row.place(first_, other_));
  const std::string path = LibraryPathOf(library);
  const std::string answer = SupportText(library, kNumber);
  // Comparing with the first answer alone would not do: two wrong answers can differ, or agree,
  // just as well as two right ones.
  EXPECT_EQ(answer, ExpectedProof(kNumber, path)) << "loaded from " << path;
  if (row.sameAnswer) {
    EXPECT_EQ(answer, firstAnswer) << path << " against " << firstPath;
  } else {
    EXPECT_NE(answer, firstAnswer) << path << " against " << firstPath;
  }
  if (row.caseInsensitiveFiles) {
    // Keeps the row from passing for nothing: if the loader reported the same spelling both times,
    // equal answers would say nothing about letter case.
    EXPECT_NE(path, firstPath) << "the loader must report the other case";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Handshake, SupportPlace,
    testing::Values(PlaceCase{"SameFileAgain",
                              [](const Sandbox& first, const Sandbox&) {
                                return first.LibraryPath();
                              },
                              true, false},
                    PlaceCase{"OtherFolder",
                              [](const Sandbox&, const Sandbox& other) {
                                return other.LibraryPath();
                              },
                              false, false},
                    PlaceCase{"OtherName",
                              [](const Sandbox& first, const Sandbox&) {
                                fs::path renamed =
                                    first.Dir() /
                                    ("other-" + LibraryFileName());
                                // A copy in the same folder changes nothing but the file name, so
                                // a different answer can come only from the name.
                                fs::copy_file(first.LibraryPath(), renamed);
                                return renamed;
                              },
                              false, false},
                    PlaceCase{"OtherLetterCase",
                              [](const Sandbox& first, const Sandbox&) {
                                std::string path = first.LibraryPath().string();
                                std::transform(
                                    path.begin(), path.end(), path.begin(),
                                    [](char c) {
                                      // The cast to unsigned char is required, since toupper is
                                      // undefined for negative char values other than EOF.
                                      return static_cast<char>(std::toupper(
                                          static_cast<unsigned char>(c)));
                                    });
                                return fs::path(path);
                              },
                              true, true}),
    CaseName{});

TEST(Handshake, LibraryAtALongPathAnswersBeyondTheDriversBuffer) {
  Sandbox root;
  Sandbox sandbox(DeepFolder(root.Dir(), 150));
  Library library(sandbox.LibraryPath());
  const std::string path = LibraryPathOf(library);
  const std::string expected = ExpectedProof(kNumber, path);
  // Makes sure the folder is deep enough for the refusal below to be due to the answer's length.
  ASSERT_GT(expected.size() + 1, kAnswerBuffer) << path;
  // Keeps the path well below the 259 characters that the next test exceeds, so that only the
  // answer's size is in play.
  ASSERT_LT(path.size(), 200u) << path;

  Answer tooSmall = Support(library, kNumber, kAnswerBuffer, 400);
  EXPECT_EQ(tooSmall.size, 0);
  EXPECT_EQ(tooSmall.bytes, Filled("", 400)) << "nothing may be written";
  EXPECT_EQ(library.ErrorText(), kOverflowText);

  const int need = static_cast<int>(expected.size() + 1);
  // The same loaded library is asked again, so a refusal must not spoil a later request that has
  // enough room.
  Answer exact = Support(library, kNumber, need, expected.size() + 20);
  EXPECT_EQ(exact.size, need);
  EXPECT_EQ(exact.bytes, Filled(expected + '\0', expected.size() + 20));
}

// Past what the ANSI file calls take, the wide ones still find the driver,
// whose path is past what its proof can hold; the library's answer still
// proves its whole path.
TEST(Handshake, LibraryPastTheFileCallsLimitAnswersForItsWholePath) {
  Sandbox root;
  Sandbox sandbox(DeepFolder(root.Dir(), 280));
  sandbox.AddDriver(DriverName("key_a"));
  Library library(sandbox.LibraryPath(), LoadCall::kWide);
  const std::string path = LibraryPathOf(library);
  // 259 is the longest path a Windows MAX_PATH buffer of 260 holds beside its NUL.
  ASSERT_GT(path.size(), 259u) << path;
  EXPECT_EQ(library.checkKey(0), VORN_RESULT_NO_DRIVER);
  // The message names the driver, which shows that the search found it and the handshake refused
  // it.
  EXPECT_EQ(library.ErrorText(), DriverName("key_a") + " format error\r\n");
  EXPECT_EQ(SupportText(library, kNumber), ExpectedProof(kNumber, path));
}

// --- Which drivers the library accepts -----------------------------------

// What a check shows of the driver listed as `name`: accepted and called,
// or refused with its one message and never called.
void ExpectCheck(const Sandbox& sandbox, const Library& library,
                 const std::string& name, bool accepted) {
  // Entries from earlier requests would otherwise count as this check's calls.
  sandbox.ClearLog();
  // The 3 comes back in the log line looked for below, tying the logged call to this request.
  const int result = library.checkKey(3);
  const std::vector<std::string> log = sandbox.Log();
  const bool called =
      std::find(log.begin(), log.end(), name + " CheckHardKey 3") != log.end();
  if (accepted) {
    EXPECT_EQ(result, 0) << name;
    EXPECT_EQ(library.ErrorText(), "") << name;
    EXPECT_TRUE(called) << name;
  } else {
    EXPECT_EQ(result, VORN_RESULT_NO_DRIVER) << name;
    // The text is compared whole, so a second message would fail as well.
    EXPECT_EQ(library.ErrorText(), name + " format error\r\n");
    EXPECT_FALSE(called) << name;
  }
  // Holds for both outcomes: a refused driver must have its load matched in the log just like an
  // accepted one.
  EXPECT_EQ(UnmatchedLoads(log), "");
}

struct AnswerCase {
  std::string name;
  std::string answer;  // the test driver's answer mode
  // Names the built test driver to copy; the last row needs one without the support export.
  std::string variant;
  bool accepted;
};

class DriverAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(DriverAnswer, DecidesAcceptance) {
  const AnswerCase& row = GetParam();
  Sandbox sandbox;
  DriverBehaviour behaviour;
  behaviour.answer = row.answer;
  sandbox.AddDriver(DriverName("key_a"), behaviour, row.variant);
  Library library(sandbox.LibraryPath());
  ExpectCheck(sandbox, library, DriverName("key_a"), row.accepted);
}

// The right bytes pass with a reported size of 1 but not 0, so the size need not equal the
// answer's length, yet it must not be zero. "RightThenAnotherByte" rules out accepting an answer
// that merely begins correctly.
INSTANTIATE_TEST_SUITE_P(
    Handshake, DriverAnswer,
    testing::Values(
        AnswerCase{"Right", "right", "key_test_full", true},
        AnswerCase{"RightWithSizeOne", "size1", "key_test_full", true},
        AnswerCase{"RightWithSizeZero", "size0", "key_test_full", false},
        AnswerCase{"Wrong", "wrong", "key_test_full", false},
        AnswerCase{"RightThenAnotherByte", "extra", "key_test_full", false},
        AnswerCase{"NothingWritten", "none", "key_test_full", false},
        AnswerCase{"NoSupportExport", "right", "key_test_nosupport", false}),
    CaseName{});

// The directory the loader reports for a driver that the library loads
// from `sandbox`, found by loading a copy that no search matches.
std::string ReportedDriverDirectory(const Sandbox& sandbox) {
  const fs::path probe = sandbox.DriverDir() / ("probe" + DriverSuffix());
  fs::copy_file(BuiltTestDriver("key_test_full"), probe);
  const std::string sep(1, fs::path::preferred_separator);
  // The path goes through a "." folder, and loaders differ in whether they keep that step in the
  // name they report. Measuring the reported form matters because the lengths tested are exact to
  // the byte.
  const std::string loadPath = sandbox.Dir().string() + sep + "." + sep +
                               "vorndll" + sep + probe.filename().string();
#ifdef _WIN32
  HMODULE module = LoadLibraryA(loadPath.c_str());
  std::string path = module ? ModuleFileName(module) : "";
  if (module) FreeLibrary(module);
#else
  void* module = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The name has to be read while the module is still loaded.
  std::string path = module ? ModuleFileName(module) : "";
  if (module) dlclose(module);
#endif
  // Only the driver a test adds should remain in the folder.
  fs::remove(probe);
  // After a failed load the path is empty: find_last_of gives npos, npos + 1 wraps to 0, and the
  // empty result stops the caller at its assertion.
  return path.substr(0, path.find_last_of("\\/") + 1);
}

// The driver's directory and listed name together: up to kHandshakePathMax
// bytes its proof fits the answer buffer.
struct PathCase {
  std::string name;
  // The total to reach exactly, directory included; the file name is padded to meet it.
  std::size_t length;  // 0: a short name as it comes
  bool deepFolder;
  bool accepted;
  std::string spacedFolder = "";  // the library below it, as programs are
};

class DriverPath : public testing::TestWithParam<PathCase> {};

TEST_P(DriverPath, LongerThanTheAnswerBufferIsRefused) {
  const PathCase& row = GetParam();
  Sandbox root;
  // An empty spacedFolder leaves this at the root folder, which already exists, so
  // create_directories has nothing to do.
  fs::path under = root.Dir() / row.spacedFolder;
  fs::create_directories(under);
  Sandbox sandbox(row.deepFolder ? DeepFolder(root.Dir(), 140) : under);
  const std::string directory = ReportedDriverDirectory(sandbox);
  ASSERT_FALSE(directory.empty());
  std::string name = DriverName("key_a");
  if (row.length > 0) {
    // Everything except the padding. With 60 fixed bytes and a length of 100, the name gets 40
    // letters n.
    const std::size_t fixed = directory.size() + DriverName("key_").size();
    // Guards the unsigned subtraction below, which would otherwise wrap into an enormous name.
    ASSERT_LT(fixed, row.length) << directory;
    name = DriverName("key_" + std::string(row.length - fixed, 'n'));
  }
  const std::size_t length = directory.size() + name.size();
  if (row.length > 0) {
    ASSERT_EQ(length, row.length);
  }
  if (row.deepFolder) {
    // This row takes whatever length results, so a short temporary folder could otherwise leave
    // nothing to refuse.
    ASSERT_GT(length, 130u) << directory << name;
  }
  ASSERT_LT(length, 200u) << directory << name;

  sandbox.AddDriver(name);
  Library library(sandbox.LibraryPath());
  ExpectCheck(sandbox, library, name, row.accepted);
  // The library offers the driver its 300 bytes and never more.
  const std::string offer = name + " HardDllSupport " +
                            std::to_string(VORN_CHALLENGE_NUMBER) + " " +
                            std::to_string(kAnswerBuffer);
  // True of the refused rows as well: the driver is loaded and asked, and refused only after that.
  EXPECT_EQ(LoadedDrivers(sandbox.Log()), std::vector<std::string>{name});
  const std::vector<std::string> log = sandbox.Log();
  EXPECT_NE(std::find(log.begin(), log.end(), offer), log.end()) << offer;
}

// Each pair of limit rows differs by a single byte. The spaced pair repeats the limit with blanks
// and parentheses in the directory.
INSTANTIATE_TEST_SUITE_P(
    Handshake, DriverPath,
    testing::Values(PathCase{"Short", 0, false, true},
                    PathCase{"AtTheLimit", kHandshakePathMax, false, true},
                    PathCase{"OneOver", kHandshakePathMax + 1, false, false},
                    PathCase{"DeepFolder", 0, true, false},
                    PathCase{"SpacedAtTheLimit", kHandshakePathMax, false, true,
                             "Program Files (x86) Vorn"},
                    PathCase{"SpacedOneOver", kHandshakePathMax + 1, false,
                             false, "Program Files (x86) Vorn"}),
    CaseName{});

}  // namespace
}  // namespace vorn::test
