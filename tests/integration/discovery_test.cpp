// SPDX-License-Identifier: Apache-2.0
// Which drivers a request lists, in which order, and how "tempfile.key"
// steers and records that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include "case_name.h"
#include "core/driver_list.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vorn::test {
namespace {

using Order = std::vector<std::string>;

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char above 0x7F can be.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  return text;
}

// Decides whether two names mean the same file on this platform: letter case is ignored under
// Windows and counts elsewhere.
bool SameFileName(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return Upper(a) == Upper(b);
#else
  return a == b;
#endif
}

// The brackets make an empty name or a line end inside a name visible in a failure message.
std::string Quoted(const Order& names) {
  std::string text;
  for (const std::string& name : names) text += "[" + name + "] ";
  return text;
}

// SetUp() creates these drivers and FixtureStem() recognises them. A further stem that the search
// finds would break the size check in SetUp() and the tables below, which index the order as s[0]
// to s[2].
const std::vector<std::string>& FixtureStems() {
  static const std::vector<std::string> stems{"key_a", "key_b", "key_c",
                                              "other"};
  return stems;
}

// Three drivers that the search finds and one it cannot ("other"), each
// failing a check with a text of its own: the error text and the log then
// show the whole list in the order tried.
class DiscoveryTest : public testing::Test {
 protected:
  // The order is taken from SearchOrder() and not assumed to be alphabetical, so every expectation
  // is built from order_. The assertion stops a test early if the search finds more or fewer than
  // the three drivers, since the tables index that many.
  void SetUp() override {
    for (const std::string& stem : FixtureStems()) {
      sandbox_.AddDriver(DriverName(stem), Failing(7, stem + " x"));
    }
    order_ = SearchOrder(sandbox_.DriverDir());
    ASSERT_EQ(order_.size(), 3u) << Quoted(order_);
  }
  void TearDown() override { EXPECT_EQ(UnmatchedLoads(sandbox_.Log()), ""); }

  // Sets up the file for the next request: a value is written byte for byte, and nullopt deletes
  // the file. fs::remove does not fail when there is no file to delete.
  void Remember(const std::optional<std::string>& bytes) const {
    if (bytes) {
      WriteFile(sandbox_.RememberedPath(), *bytes);
    } else {
      fs::remove(sandbox_.RememberedPath());
    }
  }

  // The fixture's stem when `entry` names one of its drivers.
  static std::optional<std::string> FixtureStem(const std::string& entry) {
    // Compared with SameFileName(), so under Windows an upper-case spelling from "tempfile.key"
    // still maps to its fixture driver.
    for (const std::string& stem : FixtureStems()) {
      if (SameFileName(DriverName(stem), entry)) return stem;
    }
    return std::nullopt;
  }

  // The error text a check must leave after trying `list` in order.
  static std::string ExpectedText(const Order& list) {
    // An entry that is a fixture driver contributes its own text, and any other a load error. With
    // the suffix ".so", the list key_x.so, key_a.so gives "load key_x.so error\r\nkey_a x\r\n".
    std::string text;
    for (const std::string& entry : list) {
      auto stem = FixtureStem(entry);
      text += (stem ? *stem + " x" : "load " + entry + " error") + "\r\n";
    }
    return text;
  }

  // The list when `name` is remembered: it first, the other hits after it.
  Order PreferredFirst(const std::string& name) const {
    // For the order b, a, c and the name c this gives c, b, a. The comparison is exact, so `name`
    // must be spelled as the search spells it or the driver would appear twice.
    Order list{name};
    for (const std::string& hit : order_) {
      if (hit != name) list.push_back(hit);
    }
    return list;
  }

  static Order LoadableOnly(const Order& list) {
    // Drops the entries that have no fixture driver behind them: they leave an error text but no
    // load in the log.
    Order loadable;
    for (const std::string& entry : list) {
      if (FixtureStem(entry)) loadable.push_back(entry);
    }
    return loadable;
  }

  // A check that tries every listed driver, then what it showed.
  void ExpectCheckTries(Library& library, const Order& list) const {
    // The log is cleared first so that loads of an earlier request do not count. Since each
    // fixture driver fails with 7, no driver ends the check early and the whole list becomes
    // visible, once through the error text and once through the log.
    sandbox_.ClearLog();
    EXPECT_EQ(library.checkKey(1), 7);
    EXPECT_EQ(library.ErrorText(), ExpectedText(list))
        << "expected list " << Quoted(list);
    EXPECT_EQ(LoadedDrivers(sandbox_.Log()), LoadableOnly(list))
        << "expected list " << Quoted(list);
  }

  Sandbox sandbox_;
  Order order_;  // the search's own order of key_a, key_b and key_c
};

TEST_F(DiscoveryTest, NoRememberedFileListsTheSearchOrderOnly) {
  Library library(sandbox_.LibraryPath());
  ExpectCheckTries(library, order_);
  EXPECT_FALSE(fs::exists(sandbox_.RememberedPath()))
      << "a failed check must not create the file";
}

TEST_F(DiscoveryTest, SubDirectoryMatchingThePatternIsListedLikeAFile) {
  // The directory cannot be loaded as a driver, and FixtureStem() does not know it.
  // ExpectCheckTries() therefore expects a load error at its place in the list and no entry in the
  // log.
  fs::create_directory(sandbox_.DriverDir() / DriverName("key_sub"));
  Order withDir = SearchOrder(sandbox_.DriverDir());
  ASSERT_EQ(withDir.size(), 4u) << Quoted(withDir);
  Library library(sandbox_.LibraryPath());
  ExpectCheckTries(library, withDir);
}

// A driver renamed to put it out of use must stay out of use, although the
// Windows search matches "key_*.dll" against short names too.
TEST(DriverNames, OnlyNamesOfThePatternAreListed) {
  Sandbox sandbox;
  std::map<std::string, std::string> drivers{
      {DriverName("key_a"), "a"},
#ifdef _WIN32
      {"KEY_UP.DLL", "up"},  // letter case aside, as the Windows search
#endif
  };
  for (const auto& [name, text] : drivers) {
    sandbox.AddDriver(name, Failing(7, text));
  }
  sandbox.AddDriver(DriverName("key_soft") + "_disabled",
                    Failing(7, "disabled"));
  sandbox.AddDriver(DriverName("key_two") + "x", Failing(7, "two"));
  std::string expected;
  Order loaded;
  for (const std::string& hit : SearchOrder(sandbox.DriverDir())) {
    auto driver = drivers.find(hit);
    if (driver == drivers.end()) continue;
    expected += driver->second + "\r\n";
    loaded.push_back(hit);
  }
  ASSERT_EQ(loaded.size(), drivers.size());
  Library library(sandbox.LibraryPath());
  EXPECT_EQ(library.checkKey(1), 7);
  EXPECT_EQ(library.ErrorText(), expected);
  EXPECT_EQ(LoadedDrivers(sandbox.Log()), loaded);
}

// "tempfile.key" names only what the search would list: a driver put out of
// use by its name, or a helper library beside the drivers, never runs.
TEST(DriverNames, RememberedNameOutsideThePatternIsNotLoaded) {
  for (const std::string& name :
       {DriverName("key_soft") + ".disabled", "lib" + DriverName("helper"),
        DriverName("key_soft") + "_disabled"}) {
    SCOPED_TRACE(name);
    Sandbox sandbox;
    sandbox.AddDriver(name, Failing(7, "outside"));
    sandbox.AddDriver(DriverName("key_a"));
    WriteFile(sandbox.RememberedPath(), name);
    Library library(sandbox.LibraryPath());
    EXPECT_EQ(library.checkKey(1), 0) << library.ErrorText();
    EXPECT_EQ(library.ErrorText(), "");
    EXPECT_EQ(LoadedDrivers(sandbox.Log()), Order{DriverName("key_a")});
  }
}

#ifndef _WIN32
// On a file system that tells "key_A.so" from "key_a.so", so does the
// library: a remembered name is one exact file.
TEST(DriverNames, DriverRenamedInLetterCaseIsFoundAndRemembered) {
  Sandbox sandbox;
  sandbox.AddDriver("key_Soft.so");
  Library library(sandbox.LibraryPath());
  vorn_id_word id[4] = {};
  ASSERT_EQ(library.getKeyId(id, 0), 0) << library.ErrorText();
  ASSERT_EQ(ReadFile(sandbox.RememberedPath()), "key_Soft.so");
  for (const char* file : {"key_Soft.so", "key_Soft.so.cfg"}) {
    std::string renamed = file;
    renamed[4] = 's';
    fs::rename(sandbox.DriverDir() / file, sandbox.DriverDir() / renamed);
  }
  EXPECT_EQ(library.getKeyId(id, 0), 0);
  EXPECT_EQ(library.ErrorText(), "load key_Soft.so error\r\n");
  EXPECT_EQ(ReadFile(sandbox.RememberedPath()), "key_soft.so");
  EXPECT_EQ(library.getKeyId(id, 0), 0);
  EXPECT_EQ(library.ErrorText(), "");
}

TEST(DriverNames, RememberedNameDoesNotHideItsOtherLetterCase) {
  Sandbox sandbox;
  // Only the second spelling can serve. If the library dropped it as a repeat of the remembered
  // name, the check would end with 7 instead of 0.
  sandbox.AddDriver("key_a.so", Failing(7, "broken"));
  sandbox.AddDriver("key_A.so");
  WriteFile(sandbox.RememberedPath(), "key_a.so");
  Library library(sandbox.LibraryPath());
  EXPECT_EQ(library.checkKey(1), 0);
  EXPECT_EQ(library.ErrorText(), "broken\r\n");
  EXPECT_EQ(LoadedDrivers(sandbox.Log()), (Order{"key_a.so", "key_A.so"}));
}
#endif

// The file's bytes for one request, and the list that request must try.
// `before`, when given, is read by an earlier request of the same process.
struct RememberedCase {
  std::string name;
  // Returning nullopt means that there is no earlier request, so the library starts without a name
  // in memory.
  std::function<std::optional<std::string>(const Order&)> before;
  std::function<std::optional<std::string>(const Order&)> bytes;
  std::function<Order(const Order&)> list;
  // Marks a row that holds only where file names ignore letter case; the test skips it on other
  // platforms.
  bool caseInsensitiveFiles = false;
};

void PrintTo(const RememberedCase& row, std::ostream* out) { *out << row.name; }

// Builds a name of exactly kRememberedNameMax bytes: the 4 of "key_", the filler and the suffix.
// With a suffix of 3 bytes, the filler takes the maximum less 7.
std::string Long200() {
  std::string suffix = DriverSuffix();
  return "key_" + std::string(kRememberedNameMax - 4 - suffix.size(), 'l') +
         suffix;
}

std::vector<RememberedCase> RememberedCases() {
  auto none = [](const Order&) -> std::optional<std::string> {
    return std::nullopt;
  };
  auto last = [](const Order& s) -> std::optional<std::string> { return s[2]; };
  auto lastFirst = [](const Order& s) { return Order{s[2], s[0], s[1]}; };
  auto searchOrder = [](const Order& s) { return s; };
  return {
      {"NamedDriverFirstAndNotRepeated", none, last, lastFirst},
      {"OtherLetterCaseListedOnceAsSpelledInTheFile", none,
       [](const Order& s) -> std::optional<std::string> { return Upper(s[2]); },
       [](const Order& s) {
         return Order{Upper(s[2]), s[0], s[1]};
       },
       true},
      {"NameWithALineEndIsNoDriversName", none,
       [](const Order& s) -> std::optional<std::string> {
         return s[1] + "\r\n";
       },
       [](const Order& s) { return s; }},
      {"NameEndsAtTheFirstZeroByte", none,
       [](const Order& s) -> std::optional<std::string> {
         return s[2] + std::string(1, '\0') + s[0];
       },
       lastFirst},
      {"FirstByteZeroEmptiesTheName", last,
       [](const Order& s) -> std::optional<std::string> {
         return std::string(1, '\0') + s[2];
       },
       searchOrder},
      {"EmptyFileKeepsTheNameReadBefore", last,
       [](const Order&) -> std::optional<std::string> { return ""; },
       lastFirst},
      {"DeletedFileKeepsTheNameReadBefore", last, none, lastFirst},
      {"RewrittenFileIsReadAgain", last,
       [](const Order& s) -> std::optional<std::string> { return s[1]; },
       [](const Order& s) {
         return Order{s[1], s[0], s[2]};
       }},
      {"GoneDriverStaysFirst", none,
       [](const Order&) -> std::optional<std::string> {
         return DriverName("key_x");
       },
       [](const Order& s) {
         return Order{DriverName("key_x"), s[0], s[1], s[2]};
       }},
      {"NameOutsideThePatternIsNotLoaded", none,
       [](const Order&) -> std::optional<std::string> {
         return DriverName("other");
       },
       [](const Order& s) { return s; }},
      {"NothingPastTheFirst200BytesIsRead", none,
       [](const Order&) -> std::optional<std::string> {
         return Long200() + "TAIL";
       },
       [](const Order& s) {
         return Order{Long200(), s[0], s[1], s[2]};
       }},
  };
}

class RememberedDriver : public DiscoveryTest,
                         public testing::WithParamInterface<RememberedCase> {};

TEST_P(RememberedDriver, ListsTheDrivers) {
  const RememberedCase& row = GetParam();
#ifndef _WIN32
  if (row.caseInsensitiveFiles) GTEST_SKIP() << "file names keep their case";
#endif
  Library library(sandbox_.LibraryPath());
  // The earlier request goes through the same Library object, because a name read before is kept
  // by the loaded library and the second request must meet it there.
  if (auto before = row.before(order_)) {
    Remember(before);
    ExpectCheckTries(library, PreferredFirst(*before));
  }
  Remember(row.bytes(order_));
  ExpectCheckTries(library, row.list(order_));
}

INSTANTIATE_TEST_SUITE_P(Discovery, RememberedDriver,
                         testing::ValuesIn(RememberedCases()), CaseName{});

// A remembered name that is a path must not reach outside the driver folder,
// even where a real driver waits at the place it names.
struct PathCase {
  std::string name;
  // Receives the sandbox folder, where the test puts the driver that the path would reach.
  std::function<std::string(const fs::path& root)> bytes;
};

void PrintTo(const PathCase& row, std::ostream* out) { *out << row.name; }

// Where paths have no drive, root_name() is empty and "C:" stands in, so that the row still yields
// a name with a colon in it.
std::string DriveOf(const fs::path& root) {
  std::string drive = root.root_name().string();
  return drive.empty() ? "C:" : drive;
}

std::vector<PathCase> PathCases() {
  return {
      {"BackslashParent",
       [](const fs::path&) { return "..\\" + DriverName("key_x"); }},
      {"SlashParent",
       [](const fs::path&) { return "../" + DriverName("key_x"); }},
      {"DriveRelative",
       [](const fs::path& root) {
         // With no separator after the colon, Windows resolves such a path against the current
         // directory of that drive. It reaches the bait only because the test makes the sandbox
         // folder current.
         return DriveOf(root) + DriverName("key_x");
       }},
      {"AbsolutePath",
       [](const fs::path& root) {
         return (root / DriverName("key_x")).string();
       }},
  };
}

// The current directory for one scope.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const fs::path& dir)
      : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  // The error_code overload is used because an exception leaving a destructor would end the
  // program.
  ~CurrentDirectory() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  fs::path previous_;
};

class RememberedPath : public DiscoveryTest,
                       public testing::WithParamInterface<PathCase> {};

TEST_P(RememberedPath, LoadsNothingOutsideTheDriverFolder) {
  // The driver that each path would reach, beside the library.
  std::string bait = DriverName("key_x");
  // AddDriver() puts the driver and its .cfg into the driver folder, and both are then moved up
  // one level. The driver folder is left as SetUp() made it, so order_ still describes it.
  sandbox_.AddDriver(bait);
  fs::rename(sandbox_.DriverDir() / bait, sandbox_.Dir() / bait);
  fs::rename(sandbox_.DriverDir() / (bait + ".cfg"),
             sandbox_.Dir() / (bait + ".cfg"));
  std::string bytes = GetParam().bytes(sandbox_.Dir());
  Remember(bytes);
  CurrentDirectory inRoot(sandbox_.Dir());
  Library library(sandbox_.LibraryPath());
  // Expecting plain order_ means that the path must not even be tried: a failed attempt would add
  // a load error to the text.
  ExpectCheckTries(library, order_);
  for (const std::string& line : sandbox_.Log()) {
    EXPECT_EQ(line.find(bait), std::string::npos)
        << "loaded through [" << bytes << "]: " << line;
  }
  EXPECT_EQ(library.ErrorText().find("load " + bytes), std::string::npos)
      << library.ErrorText();
}

INSTANTIATE_TEST_SUITE_P(Discovery, RememberedPath,
                         testing::ValuesIn(PathCases()), CaseName{});

// Two drivers that serve every request; the first in the search serves.
class SavedDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    sandbox_.AddDriver(DriverName("key_a"));
    sandbox_.AddDriver(DriverName("key_b"));
    order_ = SearchOrder(sandbox_.DriverDir());
    ASSERT_EQ(order_.size(), 2u) << Quoted(order_);
  }
  void TearDown() override { EXPECT_EQ(UnmatchedLoads(sandbox_.Log()), ""); }

  // Keeps a missing file (nullopt) apart from an empty one (an empty string), which tests of "not
  // created" depend on.
  std::optional<std::string> Remembered() const {
    if (!fs::exists(sandbox_.RememberedPath())) return std::nullopt;
    return ReadFile(sandbox_.RememberedPath());
  }

  Sandbox sandbox_;
  Order order_;
};

enum class Request { kGetKeyId, kCheck, kRead, kWrite };

// Sends one request with fixed, valid-looking arguments and returns the library's own result, 0
// for success. The -1 is reached only by a value outside the enumeration.
int Send(Library& library, Request request) {
  vorn_id_word id[4] = {};
  unsigned char file[32] = {};
  switch (request) {
    case Request::kGetKeyId:
      return library.getKeyId(id, 1);
    case Request::kCheck:
      return library.checkKey(1);
    case Request::kRead:
      library.reset();
      return library.readKey(file, sizeof file, 1, 3);
    case Request::kWrite:
      return library.writeKey(1, 2, 3, 4);
  }
  return -1;
}

struct SaveCase {
  std::string name;
  Request request;
  // The content of "tempfile.key" before the request, or nullopt for no file. When `saves` is
  // false, the same state must be found afterwards.
  std::function<std::optional<std::string>(const Order&)> bytes;
  bool saves;
};

void PrintTo(const SaveCase& row, std::ostream* out) { *out << row.name; }

std::vector<SaveCase> SaveCases() {
  auto none = [](const Order&) -> std::optional<std::string> {
    return std::nullopt;
  };
  auto gone = [](const Order&) -> std::optional<std::string> {
    return DriverName("key_x");
  };
  // Names an existing driver, but the added line end makes the load fail, so the request falls
  // through to the search order.
  auto lineEnd = [](const Order& s) -> std::optional<std::string> {
    return s[0] + "\r\n";
  };
  return {
      {"GetKeyIdCreatesTheFile", Request::kGetKeyId, none, true},
      {"GetKeyIdReplacesAGoneDriver", Request::kGetKeyId, gone, true},
      {"GetKeyIdReplacesANameWithALineEnd", Request::kGetKeyId, lineEnd, true},
      {"CheckCreatesNothing", Request::kCheck, none, false},
      {"ReadCreatesNothing", Request::kRead, none, false},
      {"WriteCreatesNothing", Request::kWrite, none, false},
      {"CheckKeepsAGoneDriver", Request::kCheck, gone, false},
      {"ReadKeepsAGoneDriver", Request::kRead, gone, false},
      {"WriteKeepsAGoneDriver", Request::kWrite, gone, false},
  };
}

class SavedDriver : public SavedDriverTest,
                    public testing::WithParamInterface<SaveCase> {};

TEST_P(SavedDriver, OnlyGetKeyIdSavesTheServingDriver) {
  const SaveCase& row = GetParam();
  std::optional<std::string> bytes = row.bytes(order_);
  if (bytes) WriteFile(sandbox_.RememberedPath(), *bytes);
  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(Send(library, row.request), 0) << library.ErrorText();
  // Every remembered driver's name of the table fails to load; a name with
  // a line end is none.
  const bool named = bytes && bytes->ends_with(DriverSuffix());
  EXPECT_EQ(library.ErrorText(), named ? "load " + *bytes + " error\r\n" : "");
  EXPECT_EQ(LoadedDrivers(sandbox_.Log()), Order{order_[0]});
  // Exactly the listed name: no terminator, no line end.
  EXPECT_EQ(Remembered(), row.saves ? order_[0] : bytes);
}

INSTANTIATE_TEST_SUITE_P(Discovery, SavedDriver, testing::ValuesIn(SaveCases()),
                         CaseName{});

TEST_F(SavedDriverTest, DeletedFileIsNotRecreatedBySameDriver) {
  // Remembering the second driver shows that the file is used: without it, order_[0] would serve.
  WriteFile(sandbox_.RememberedPath(), order_[1]);
  Library library(sandbox_.LibraryPath());
  vorn_id_word id[4] = {};
  ASSERT_EQ(library.getKeyId(id, 1), 0) << library.ErrorText();
  ASSERT_EQ(LoadedDrivers(sandbox_.Log()), Order{order_[1]});
  fs::remove(sandbox_.RememberedPath());
  sandbox_.ClearLog();
  EXPECT_EQ(library.getKeyId(id, 1), 0) << library.ErrorText();
  EXPECT_EQ(LoadedDrivers(sandbox_.Log()), Order{order_[1]})
      << "the name read before stays first";
  // Compare the rows of SaveCases() in which a missing file is created: there the serving driver
  // was not yet the name held in memory, here it is.
  EXPECT_EQ(Remembered(), std::nullopt)
      << "the same driver's success is not saved again";
}

// The result of the check becomes the child's exit code, so 0 tells the parent that a driver
// served.
int CheckOnce(const std::vector<std::string>& arguments) {
  Library library(arguments.at(0));
  return library.checkKey(1);
}
ChildPartRegistration checkOnce("check-once", CheckOnce);

TEST_F(SavedDriverTest, SavedDriverIsListedFirstByAnotherProcess) {
  // Sets the first driver to fail, so that the second serves and is saved. Its text would also
  // betray any later attempt to use it.
  sandbox_.AddDriver(order_[0], Failing(7, "first x"));
  {
    // The inner scope unloads the library before the child starts. The child has no name in
    // memory, so only the saved file can make it begin with order_[1].
    Library library(sandbox_.LibraryPath());
    vorn_id_word id[4] = {};
    ASSERT_EQ(library.getKeyId(id, 1), 0) << library.ErrorText();
    EXPECT_EQ(library.ErrorText(), "first x\r\n");
    ASSERT_EQ(Remembered(), order_[1]);
  }
  sandbox_.ClearLog();
  EXPECT_EQ(RunChild({"check-once", sandbox_.LibraryPath().string()}), 0);
  EXPECT_EQ(LoadedDrivers(sandbox_.Log()), Order{order_[1]});
}

// A library in a folder its host may not write to: a directory named
// "tempfile.key" stops every writer, root too.
TEST_F(SavedDriverTest, UnsavableNameIsStillTriedFirstByTheProcess) {
  sandbox_.AddDriver(order_[0], Failing(7, "first x"));
  // A directory at this path can be neither read nor replaced as a file, so the name of the
  // serving driver can survive only in the library's memory.
  fs::create_directory(sandbox_.RememberedPath());
  Library library(sandbox_.LibraryPath());
  vorn_id_word id[4] = {};
  ASSERT_EQ(library.getKeyId(id, 1), 0) << library.ErrorText();
  ASSERT_EQ(LoadedDrivers(sandbox_.Log()), order_);
  // The first request had to go through both drivers. From now on each kind of request must start
  // with the one that served, which shows as a single load and an empty error text.
  for (Request request :
       {Request::kCheck, Request::kRead, Request::kWrite, Request::kGetKeyId}) {
    sandbox_.ClearLog();
    EXPECT_EQ(Send(library, request), 0) << library.ErrorText();
    EXPECT_EQ(library.ErrorText(), "");
    EXPECT_EQ(LoadedDrivers(sandbox_.Log()), Order{order_[1]})
        << "request " << static_cast<int>(request);
  }
  EXPECT_TRUE(fs::is_directory(sandbox_.RememberedPath()));
}

#ifdef _WIN32
// Skips null, which CreateEventA and OpenEventA return on failure. CreateFileA reports failure by
// INVALID_HANDLE_VALUE, which is not null, so its caller must take that value out itself.
struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The process id keeps test programs running side by side apart, and the counter separates events
// within one process. The name is passed to the child, which opens the same event by it.
std::string EventName(const char* role) {
  static std::atomic<unsigned> counter{0};
  return std::string("vorn-test-") + role + "-" +
         std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(counter++);
}

// Child: opens the file as "read" or "write" with the library's own share
// modes, says so through one event and keeps it open until the other.
int HoldFile(const std::vector<std::string>& arguments) {
  // The arguments are the file, the mode, the event to set once the file is open and the event to
  // wait for. Each failing step has its own exit code, from 2 to 5, which the parent prints.
  if (arguments.size() != 4) return 2;
  bool read = arguments[1] == "read";
  // Windows checks a new open against the share mode of those already there, and the reverse. A
  // reader here shares only writing, so a second reader is refused while a writer that shares
  // reading gets in; a writer shares only reading, so a second writer is refused.
  Handle file(CreateFileA(arguments[0].c_str(),
                          read ? GENERIC_READ : GENERIC_WRITE,
                          read ? FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    // Gives up the value without closing it, since it is no open handle.
    file.release();
    return 3;
  }
  Handle held(OpenEventA(EVENT_MODIFY_STATE, FALSE, arguments[2].c_str()));
  Handle release(OpenEventA(SYNCHRONIZE, FALSE, arguments[3].c_str()));
  // Signalled only after the open succeeded, so a parent that sees the event can rely on the file
  // being held.
  if (!held || !release || !SetEvent(held.get())) return 4;
  // Bounded only so that a parent that died cannot leave us behind.
  return WaitForSingleObject(release.get(), 120000) == WAIT_OBJECT_0 ? 0 : 5;
}
ChildPartRegistration holdFile("hold-file", HoldFile);

// Another process holds the file open from construction to Release().
class HeldByChild {
 public:
  // Members are initialised in the order of their declaration: names, events, then the child. The
  // events must exist before the child runs, because it opens them and does not create them. Both
  // are manual-reset, so a signal stays set even if it comes before the wait.
  HeldByChild(const fs::path& file, const char* mode)
      : heldName_(EventName("held")),
        releaseName_(EventName("release")),
        held_(CreateEventA(nullptr, TRUE, FALSE, heldName_.c_str())),
        release_(CreateEventA(nullptr, TRUE, FALSE, releaseName_.c_str())),
        child_(StartChild(
            {"hold-file", file.string(), mode, heldName_, releaseName_})) {
    // Waits in steps of 100 ms and looks at the child in between. If the child ends without
    // signalling, the loop stops and Holding() stays false, where a plain wait would hang.
    while (WaitForSingleObject(held_.get(), 100) == WAIT_TIMEOUT) {
      if (!child_.Running()) return;
    }
    holding_ = true;
  }
  ~HeldByChild() { Release(); }
  HeldByChild(const HeldByChild&) = delete;
  HeldByChild& operator=(const HeldByChild&) = delete;

  bool Holding() const { return holding_; }
  // Lets the child close the file and returns its exit code, 0 if all went well. Tests call this
  // and the destructor calls it again, so it must stand being repeated.
  int Release() {
    SetEvent(release_.get());
    return child_.Wait();
  }

 private:
  std::string heldName_;
  std::string releaseName_;
  Handle held_;
  Handle release_;
  RunningChild child_;
  bool holding_ = false;
};
#endif

TEST_F(SavedDriverTest, ReadShutOutByAnotherReaderKeepsTheNameReadBefore) {
#ifndef _WIN32
  GTEST_SKIP() << "share modes of CreateFileA";
#else
  const std::string& before = order_[1];
  const std::string& after = order_[0];
  WriteFile(sandbox_.RememberedPath(), before);
  Library library(sandbox_.LibraryPath());
  ASSERT_EQ(library.checkKey(1), 0) << library.ErrorText();
  ASSERT_EQ(LoadedDrivers(sandbox_.Log()), Order{before});
  {
    HeldByChild reader(sandbox_.RememberedPath(), "read");
    ASSERT_TRUE(reader.Holding()) << "child ended with " << reader.Release();
    // The rewrite succeeds beside the child because the child's open shares writing. The library's
    // read does not, so it must go on with the name from its first check.
    WriteFile(sandbox_.RememberedPath(), after);
    sandbox_.ClearLog();
    EXPECT_EQ(library.checkKey(1), 0) << library.ErrorText();
    EXPECT_EQ(LoadedDrivers(sandbox_.Log()), Order{before})
        << "the open must fail while another reader holds the file";
    EXPECT_EQ(reader.Release(), 0);
  }
  sandbox_.ClearLog();
  EXPECT_EQ(library.checkKey(1), 0) << library.ErrorText();
  EXPECT_EQ(LoadedDrivers(sandbox_.Log()), Order{after})
      << "released, the rewritten file is read";
#endif
}

TEST_F(SavedDriverTest, SaveBesideAnotherReaderGoesThrough) {
#ifndef _WIN32
  GTEST_SKIP() << "share modes of CreateFileA";
#else
  std::string gone = DriverName("key_x");
  WriteFile(sandbox_.RememberedPath(), gone);
  Library library(sandbox_.LibraryPath());
  vorn_id_word id[4] = {};
  {
    HeldByChild reader(sandbox_.RememberedPath(), "read");
    ASSERT_TRUE(reader.Holding()) << "child ended with " << reader.Release();
    // The remembered driver is gone, so order_[0] serves and differs from the name in the file,
    // which makes the library save.
    EXPECT_EQ(library.getKeyId(id, 1), 0) << library.ErrorText();
    EXPECT_EQ(reader.Release(), 0);
  }
  EXPECT_EQ(Remembered(), order_[0]) << "a reader does not shut out the save";
#endif
}

TEST_F(SavedDriverTest, SaveShutOutByAnotherWriterLeavesTheFile) {
#ifndef _WIN32
  GTEST_SKIP() << "share modes of CreateFileA";
#else
  std::string gone = DriverName("key_x");
  WriteFile(sandbox_.RememberedPath(), gone);
  Library library(sandbox_.LibraryPath());
  vorn_id_word id[4] = {};
  {
    HeldByChild writer(sandbox_.RememberedPath(), "write");
    ASSERT_TRUE(writer.Holding()) << "child ended with " << writer.Release();
    EXPECT_EQ(library.getKeyId(id, 1), 0) << library.ErrorText();
    EXPECT_EQ(library.ErrorText(), "load " + gone + " error\r\n")
        << "a writer does not shut out the read";
    EXPECT_EQ(writer.Release(), 0);
  }
  EXPECT_EQ(Remembered(), gone) << "the save must fail beside another writer";
  // The file still names the gone driver, so order_[0] serves after a failed load once more and
  // the save is tried again, this time with no other writer.
  EXPECT_EQ(library.getKeyId(id, 1), 0) << library.ErrorText();
  EXPECT_EQ(Remembered(), order_[0]) << "released, the save goes through";
#endif
}

}  // namespace
}  // namespace vorn::test
