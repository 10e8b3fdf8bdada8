// SPDX-License-Identifier: Apache-2.0
// The host kit through a host's eyes: the real library loaded by the real
// loader must be recognised and its answer foreseen exactly; a module that
// merely exports ManagerSupport must not pass.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "core/sha256.h"
#include "platform/platform.h"
#include "test_support.h"
#include "vorn_handshake_settings.h"
#include "vorn_host_kit.h"

namespace vorn::test {
namespace {

// The same answer is obtained twice, from the loaded library's support call and from the kit,
// which works it out from a path and a number, and the two are compared as strings. Sizes count
// the terminator, so these strings end in a zero byte. Later tests turn to small buffers, null
// arguments and modules that must be refused, then to the file digest, which also catches an
// impostor whose answer is right. The last group loads the kit as a shared module and looks the
// library up by name.
std::string LibraryAnswer(const Library& library, int number) {
  std::string answer(4096, '\0');
  int size = static_cast<int>(answer.size());
  library.support(number, answer.data(), &size);
  return size > 0 ? answer.substr(0, static_cast<std::size_t>(size)) : "";
}

// An empty string means that the kit refused; the size is used only after it reported success.
std::string KitAnswer(const std::string& path, int number) {
  std::string answer(4096, '\0');
  int size = static_cast<int>(answer.size());
  if (!VornExpectedSupport(path.c_str(), number, answer.data(), &size)) {
    return "";
  }
  return answer.substr(0, static_cast<std::size_t>(size));
}

struct NumberCase {
  std::string name;
  int number;
};

class HostKitNumber : public testing::TestWithParam<NumberCase> {
 protected:
  Sandbox sandbox_;
  // Declared after the sandbox because its initializer needs the sandbox's path. Members are
  // destroyed in reverse, so the library is released before the sandbox goes.
  Library library_{sandbox_.LibraryPath()};
};

TEST_P(HostKitNumber, ForeseesTheLibrarysAnswerAndRecognisesIt) {
  const int number = GetParam().number;
  // The path is taken from the loaded module, not from the sandbox, because the answer depends on
  // the path that the module goes by.
  const std::string path = ModuleFileName(library_.Handle());
  const std::string answer = LibraryAnswer(library_, number);
  // Two empty strings would compare equal, so without this a library and a kit that both failed
  // would pass.
  ASSERT_FALSE(answer.empty());
  // Compared without printing: a proof stays out of the test's output.
  EXPECT_TRUE(KitAnswer(path, number) == answer)
      << "the kit foresees another answer than the library's";
  EXPECT_EQ(VornLibraryIsGenuine(library_.Handle(), number), 1);
  EXPECT_EQ(library_.ErrorText(), "") << "the check must not overflow";
}

INSTANTIATE_TEST_SUITE_P(
    HostKit, HostKitNumber,
    testing::Values(NumberCase{"Zero", 0}, NumberCase{"One", 1},
                    NumberCase{"Challenge", VORN_CHALLENGE_NUMBER},
                    NumberCase{"MinusOne", -1}, NumberCase{"Largest", INT_MAX},
                    NumberCase{"MostNegative", INT_MIN}),
    CaseName{});

TEST(HostKit, FollowsTheLibraryToAnotherPlace) {
  Sandbox first;
  Sandbox other;
  // Folder and file name both change, so an answer tied to the first path cannot match here.
  const fs::path renamed = other.Dir() / ("Renamed" + LibraryFileName());
  fs::copy_file(first.LibraryPath(), renamed);
  Library library(renamed);
  const std::string path = ModuleFileName(library.Handle());
  EXPECT_TRUE(KitAnswer(path, 77) == LibraryAnswer(library, 77));
  EXPECT_FALSE(KitAnswer(first.LibraryPath().string(), 77) ==
               LibraryAnswer(library, 77))
      << "the answer belongs to the file's place";
  EXPECT_EQ(VornLibraryIsGenuine(library.Handle(), 77), 1);
}

struct CapacityCase {
  std::string name;
  int (*capacity)(int need);
  bool fits;
};

class HostKitCapacity : public testing::TestWithParam<CapacityCase> {};

TEST_P(HostKitCapacity, WritesTheWholeAnswerOrNothing) {
  // No module is loaded for this test: the kit is given only the path's text.
  const std::string path = "C:\\hosts\\VornManage.dll";
  const std::string whole = KitAnswer(path, 5);
  const int need = static_cast<int>(whole.size());
  // The eight extra Z bytes are guards. An exact fit must leave them alone, and a refused call
  // must leave the whole buffer as Z.
  std::string buffer(whole.size() + 8, 'Z');
  int size = GetParam().capacity(need);
  const int written =
      VornExpectedSupport(path.c_str(), 5, buffer.data(), &size);
  if (GetParam().fits) {
    EXPECT_EQ(written, 1);
    EXPECT_EQ(size, need);
    EXPECT_TRUE(buffer == whole + std::string(8, 'Z'))
        << "the answer and its terminator, and nothing beyond";
  } else {
    EXPECT_EQ(written, 0);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(buffer == std::string(whole.size() + 8, 'Z'))
        << "nothing may be written";
  }
}

INSTANTIATE_TEST_SUITE_P(
    HostKit, HostKitCapacity,
    testing::Values(
        CapacityCase{"Exact", [](int need) { return need; }, true},
        CapacityCase{"OneShort", [](int need) { return need - 1; }, false},
        CapacityCase{"Zero", [](int) { return 0; }, false},
        CapacityCase{"Negative", [](int) { return INT_MIN; }, false}),
    CaseName{});

TEST(HostKit, RefusesNullArguments) {
  char answer[300] = {};
  int size = sizeof answer;
  EXPECT_EQ(VornExpectedSupport(nullptr, 1, answer, &size), 0);
  EXPECT_EQ(size, 0);
  // The refused call above set the size to 0. Without a fresh value, this call could be refused
  // for lack of room and not for the null buffer.
  size = sizeof answer;
  EXPECT_EQ(VornExpectedSupport("x", 1, nullptr, &size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(VornExpectedSupport("x", 1, answer, nullptr), 0);
  EXPECT_EQ(VornLibraryIsGenuine(nullptr, 1), 0);
}

std::vector<std::string> Impostors() {
  std::vector<std::string> names;
  // The build passes the names as one comma-separated text, so "a,b" would give two test cases.
  std::istringstream list(VORN_IMPOSTORS);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  names.push_back("driver_without_support");
  return names;
}

fs::path ImpostorPath(const std::string& name) {
  // This entry is an ordinary test driver and not one of the impostor builds, so its path is made
  // differently.
  if (name == "driver_without_support") return BuiltTestDriver("key_test_full");
  return BuildBin() / "impostors" / ("impostor_" + name + DriverSuffix());
}

class HostKitImpostor : public testing::TestWithParam<std::string> {};

TEST_P(HostKitImpostor, IsNotTakenForTheLibrary) {
  platform::LoadedModule impostor(ImpostorPath(GetParam()).string());
  // A null handle is also answered with 0, so a module that failed to load would seem to be
  // rightly refused.
  ASSERT_TRUE(impostor.IsLoaded()) << impostor.LoadError();
  EXPECT_EQ(VornLibraryIsGenuine(impostor.Handle(), 4242), 0);
}

INSTANTIATE_TEST_SUITE_P(HostKit, HostKitImpostor,
                         testing::ValuesIn(Impostors()),
                         [](const testing::TestParamInfo<std::string>& row) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only characters that GoogleTest accepts.
                           return row.param;
                         });

// The digest of a file's bytes as a plain stream reads them, in hex.
std::string DigestOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // A file that cannot be opened reads as no bytes, and those still have a well-formed digest;
  // this makes such a failure show.
  EXPECT_FALSE(bytes.empty()) << file;
  Sha256 sha;
  sha.Update(reinterpret_cast<const unsigned char*>(bytes.data()),
             bytes.size());
  unsigned char digest[kSha256Size];
  sha.Finish(digest);
  std::string hex(kSha256HexLength, '\0');
  WriteSha256Hex(digest, hex.data());
  return hex;
}

std::string Upper(std::string text) {
  // The text is hex digits only, so no negative char reaches toupper.
  for (char& c : text) c = static_cast<char>(std::toupper(c));
  return text;
}

TEST(HostKitDigest, PinsTheGenuineFileInEitherCase) {
  Sandbox sandbox;
  Library library(sandbox.LibraryPath());
  const std::string digest = DigestOf(sandbox.LibraryPath());
  EXPECT_EQ(VornLibraryIsGenuine(library.Handle(), 9), 1);
  EXPECT_EQ(VornLibraryMatchesDigest(library.Handle(), digest.c_str()), 1);
  EXPECT_EQ(VornLibraryMatchesDigest(library.Handle(), Upper(digest).c_str()),
            1);
  EXPECT_EQ(library.ErrorText(), "");
}

TEST(HostKitDigest, TellsTheImpostorThatAnswersAsGenuine) {
  const fs::path path = ImpostorPath("own_answer");
  platform::LoadedModule impostor(path.string());
  ASSERT_TRUE(impostor.IsLoaded()) << impostor.LoadError();
  Sandbox sandbox;
  const std::string genuine = DigestOf(sandbox.LibraryPath());
  // Whoever has the settings passes the answer check; only the file's
  // digest tells the builds apart.
  EXPECT_EQ(VornLibraryIsGenuine(impostor.Handle(), 4242), 1);
  EXPECT_EQ(VornLibraryMatchesDigest(impostor.Handle(), genuine.c_str()), 0);
  EXPECT_EQ(VornLibraryMatchesDigest(impostor.Handle(), DigestOf(path).c_str()),
            1)
      << "the digest is of the file the impostor was loaded from";
}

#ifndef _WIN32
// The digest is of the file the process mapped, not of whatever is at its
// path when the host asks: an impostor loaded, then the genuine file
// renamed over it, must not pass.
TEST(HostKitDigest, IsOfTheMappedFileNotOfOneRenamedOverIt) {
  Sandbox sandbox;
  const std::string genuine = DigestOf(sandbox.LibraryPath());
  Sandbox other;
  const fs::path place = other.Dir() / "libVornManage.so.1";
  fs::copy_file(ImpostorPath("own_answer"), place);
  platform::LoadedModule impostor(place.string());
  ASSERT_TRUE(impostor.IsLoaded()) << impostor.LoadError();
  fs::copy_file(sandbox.LibraryPath(), other.Dir() / "genuine");
  fs::rename(other.Dir() / "genuine", place);
  EXPECT_EQ(DigestOf(place), genuine);
  EXPECT_EQ(VornLibraryMatchesDigest(impostor.Handle(), genuine.c_str()), 0);
}

// Loaded by a relative path, then the host changes folder to one holding
// an impostor of the same name: the digest is still of the genuine file.
TEST(HostKitDigest, FollowsTheMappedFileAfterTheHostChangesFolder) {
  Sandbox sandbox;
  const std::string genuine = DigestOf(sandbox.LibraryPath());
  Sandbox other;
  fs::remove(other.LibraryPath());
  fs::copy_file(ImpostorPath("own_answer"), other.LibraryPath());
  const fs::path before = fs::current_path();
  fs::current_path(sandbox.Dir());
  Library library(fs::path(".") / LibraryFileName());
  fs::current_path(other.Dir());
  const int matches =
      VornLibraryMatchesDigest(library.Handle(), genuine.c_str());
  const int matchesImpostor = VornLibraryMatchesDigest(
      library.Handle(), DigestOf(other.LibraryPath()).c_str());
  fs::current_path(before);
  EXPECT_EQ(matches, 1);
  EXPECT_EQ(matchesImpostor, 0);
}
#endif

struct DigestTextCase {
  std::string name;
  std::string (*text)(const std::string& digest);
};

class HostKitDigestText : public testing::TestWithParam<DigestTextCase> {};

TEST_P(HostKitDigestText, RefusesAnythingButTheWholeDigest) {
  Sandbox sandbox;
  Library library(sandbox.LibraryPath());
  const std::string text = GetParam().text(DigestOf(sandbox.LibraryPath()));
  EXPECT_EQ(VornLibraryMatchesDigest(library.Handle(), text.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    HostKitDigest, HostKitDigestText,
    testing::Values(
        DigestTextCase{"OneDigitOff",
                       [](const std::string& d) {
                         std::string off = d;
                         // A 0 becomes 1 and any other digit becomes 0, so the text always differs
                         // from the digest yet stays valid hex.
                         off[0] = off[0] == '0' ? '1' : '0';
                         return off;
                       }},
        DigestTextCase{"Shorter",
                       [](const std::string& d) { return d.substr(0, 63); }},
        DigestTextCase{"Longer", [](const std::string& d) { return d + "0"; }},
        DigestTextCase{"Empty",
                       [](const std::string&) { return std::string(); }}),
    CaseName{});

TEST(HostKitDigest, RefusesNullArguments) {
  Sandbox sandbox;
  Library library(sandbox.LibraryPath());
  const std::string digest = DigestOf(sandbox.LibraryPath());
  EXPECT_EQ(VornLibraryMatchesDigest(nullptr, digest.c_str()), 0);
  EXPECT_EQ(VornLibraryMatchesDigest(library.Handle(), nullptr), 0);
}

// What the C# binding asks: the library this process loaded, found by its
// name alone, through the shared kit that .NET and Python hosts load.
class HostKitShared : public testing::Test {
 protected:
  // Must stay ahead of the function pointer, whose initializer looks the export up in this module.
  platform::LoadedModule kit_{(BuildBin() / VORN_HOST_KIT_FILE).string()};
  decltype(&VornLoadedLibraryIsGenuine) loadedIsGenuine_ =
      kit_.Find<decltype(&VornLoadedLibraryIsGenuine)>(
          "VornLoadedLibraryIsGenuine");
};

TEST_F(HostKitShared, ExportsTheKitsChecks) {
  ASSERT_TRUE(kit_.IsLoaded()) << kit_.LoadError();
  EXPECT_NE(loadedIsGenuine_, nullptr);
  auto isGenuine =
      kit_.Find<decltype(&VornLibraryIsGenuine)>("VornLibraryIsGenuine");
  auto expected =
      kit_.Find<decltype(&VornExpectedSupport)>("VornExpectedSupport");
  ASSERT_TRUE(isGenuine != nullptr && expected != nullptr);
  Sandbox sandbox;
  Library library(sandbox.LibraryPath());
  EXPECT_EQ(isGenuine(library.Handle(), 31), 1);
  std::string answer(4096, '\0');
  int size = static_cast<int>(answer.size());
  // An assertion that ends the test, since the size is used below to cut the answer.
  ASSERT_EQ(expected(ModuleFileName(library.Handle()).c_str(), 31,
                     answer.data(), &size),
            1);
  EXPECT_TRUE(answer.substr(0, static_cast<std::size_t>(size)) ==
              LibraryAnswer(library, 31));
}

TEST_F(HostKitShared, FindsTheLoadedLibraryByItsName) {
  ASSERT_NE(loadedIsGenuine_, nullptr) << kit_.LoadError();
  // Holds only while no other code in the process keeps a library of that name loaded.
  EXPECT_EQ(loadedIsGenuine_(4242), 0) << "no library is loaded yet";
  {
    // The block ends the library's life before the last check, which must then find nothing under
    // its name.
    Sandbox sandbox;
    Library library(sandbox.LibraryPath());
    EXPECT_EQ(loadedIsGenuine_(4242), 1);
  }
  EXPECT_EQ(loadedIsGenuine_(4242), 0) << "the library was unloaded";
}

TEST_F(HostKitShared, RefusesAnImpostorUnderTheLibrarysName) {
  ASSERT_NE(loadedIsGenuine_, nullptr) << kit_.LoadError();
  Sandbox sandbox;
  // Away from the sandbox's own copy of the library.
  fs::create_directory(sandbox.Dir() / "impostor");
  // The impostor takes the library's file name, so the lookup by name can find it. The real
  // library is not loaded here, so a result of 1 could only come from accepting the impostor.
  const fs::path named = sandbox.Dir() / "impostor" / VORN_LIBRARY_SONAME_FILE;
  fs::copy_file(ImpostorPath("wrong_text"), named);
  platform::LoadedModule impostor(named.string());
  ASSERT_TRUE(impostor.IsLoaded()) << impostor.LoadError();
  EXPECT_EQ(loadedIsGenuine_(4242), 0);
}

}  // namespace
}  // namespace vorn::test
