// SPDX-License-Identifier: Apache-2.0
// The shared key-file block seen from several real processes. The loader
// gives each copy of the library its own block, alive while some process has
// that copy loaded: each fixture's Sandbox is a fresh copy, and the fixture
// keeps it loaded while its children run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "test_support.h"

namespace vorn::test {
namespace {

constexpr int kFileCount = 7;
constexpr int kSlotSize = 1024;
constexpr unsigned char kGuard = 0xEE;      // beyond fileLength: must stay
constexpr unsigned char kUnwritten = 0xCC;  // within fileLength, before a call
constexpr std::size_t kGuardBytes = 2048;   // room for a wrong 1025-byte copy
// The two patterns have no byte in common and differ in length, 14 against 7, so a mix of both
// versions cannot pass for either one.
const std::string kFirst = "first-version:";
const std::string kSecond = "SECOND/";

// What the test driver writes into `length` bytes: its bytes repeated.
std::string Pattern(const std::string& bytes, int length) {
  // Pattern("sh", 8) gives "shshshsh". For a length above zero, bytes must not be empty, because
  // the index is taken modulo its size.
  std::string out;
  for (std::size_t i = 0; i < static_cast<std::size_t>(length); ++i) {
    out += bytes[i % bytes.size()];
  }
  return out;
}

std::string Zeros(int length) {
  return std::string(static_cast<std::size_t>(length), '\0');
}

// What GuardedRead's buffer holds when a call wrote nothing into it.
std::string Unwritten(int length) {
  return std::string(static_cast<std::size_t>(length),
                     static_cast<char>(kUnwritten));
}

// Never empty, so that it reads back as one word.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "x";
  for (char c : bytes) {
    // Without the cast a byte from 0x80 up could be negative as a char, and the shift would give
    // an index before the table.
    auto byte = static_cast<unsigned char>(c);
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::string Unhex(const std::string& word) {
  std::string out;
  // Starts behind the leading x and takes whole pairs: "x6f6b" gives "ok". Both "x" and an empty
  // word give an empty string.
  for (std::size_t i = 1; i + 1 < word.size(); i += 2) {
    out += static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The defaults describe a failed read, so an outcome that was not filled in, for example from an
// empty child file, cannot pass Served.
struct ReadOutcome {
  int result = -1;
  std::string bytes;         // the first fileLength bytes after the call
  bool guardIntact = false;  // nothing beyond fileLength was written
  std::string errorText;     // reported by children only
};

// Lays out the buffer as length bytes of 0xCC followed by 2048 bytes of 0xEE, so that bytes left
// alone and bytes written too far can both be told from real data. The length must not be
// negative, as it sizes the buffer; tests of bad lengths call readKey themselves.
ReadOutcome GuardedRead(const Library& library, int fileId, int length,
                        vorn_value readParam) {
  const auto size = static_cast<std::size_t>(length);
  std::vector<unsigned char> buffer(size + kGuardBytes, kGuard);
  std::fill_n(buffer.begin(), size, kUnwritten);
  ReadOutcome outcome;
  outcome.result = library.readKey(buffer.data(), length, readParam, fileId);
  auto end = buffer.begin() + static_cast<std::ptrdiff_t>(size);
  outcome.bytes.assign(buffer.begin(), end);
  outcome.guardIntact = std::all_of(
      end, buffer.end(), [](unsigned char byte) { return byte == kGuard; });
  return outcome;
}

// Prints all three parts on failure, since a right result code with wrong bytes or a damaged guard
// is a different fault from a refused read.
testing::AssertionResult Served(const ReadOutcome& read,
                                const std::string& expected) {
  if (read.result == 0 && read.bytes == expected && read.guardIntact) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "expected result 0, bytes " << testing::PrintToString(expected)
         << ", guard intact; got result " << read.result << ", bytes "
         << testing::PrintToString(read.bytes) << ", guard "
         << (read.guardIntact ? "intact" : "overwritten");
}

// Child: "cache-read <library> <fileId> <length> <readParam> <out>".
int ReadPart(const std::vector<std::string>& args) {
  Library library(args.at(0));
  ReadOutcome read = GuardedRead(library, std::stoi(args.at(1)),
                                 std::stoi(args.at(2)), std::stoi(args.at(3)));
  std::ostringstream out;
  // Four words split by spaces, in the order in which ReadInChild extracts them. A good read of
  // "ok" without error text gives "0 1 x6f6b x".
  out << read.result << ' ' << read.guardIntact << ' ' << Hex(read.bytes) << ' '
      << Hex(library.ErrorText());
  WriteFile(args.at(4), out.str());
  // Zero even when the read failed: the exit code tells only that the child got through, and the
  // read's own result travels in the file.
  return 0;
}
// The name must match the first argument given to RunChild in ReadInChild. As an object at
// namespace scope it is constructed without any test having to call it.
const ChildPartRegistration kReadPart("cache-read", &ReadPart);

// Child: "cache-reset <library> <out>".
int ResetPart(const std::vector<std::string>& args) {
  Library library(args.at(0));
  WriteFile(args.at(1), std::to_string(library.reset()));
  return 0;
}
const ChildPartRegistration kResetPart("cache-reset", &ResetPart);

// The members are public because the lambdas in the row tables below work on a CacheTest from
// outside the class.
class CacheTest : public testing::Test {
 public:
  CacheTest() { SetDriver(kFirst); }

  // Changes what the one driver does and leaves the block alone. Tests switch the bytes after a
  // first read: old bytes then prove a hit, new bytes a driver read. It is also called after
  // RemoveDriverFolder and must bring the driver back.
  void SetDriver(const std::string& bytes, int result = 0,
                 const std::string& text = "",
                 const std::string& answer = "right") {
    DriverBehaviour behaviour;
    behaviour.result = result;
    behaviour.text = text;
    behaviour.bytes = bytes;
    behaviour.answer = answer;
    sandbox_.AddDriver(driver_, behaviour);
  }

  ReadOutcome Read(int fileId, int length, vorn_value readParam = 0) {
    return GuardedRead(library_, fileId, length, readParam);
  }

  // The child loads the same copy of the library as the fixture and so sees the same block, but it
  // starts with an error text of its own, which it reports back along with the bytes.
  ReadOutcome ReadInChild(int fileId, int length, vorn_value readParam = 0) {
    fs::path out = NextOutFile();
    int exit = RunChild({"cache-read", sandbox_.LibraryPath().string(),
                         std::to_string(fileId), std::to_string(length),
                         std::to_string(readParam), out.string()});
    EXPECT_EQ(exit, 0) << "reading child failed";
    std::istringstream in(ReadFile(out));
    ReadOutcome read;
    std::string bytes, text;
    in >> read.result >> read.guardIntact >> bytes >> text;
    read.bytes = Unhex(bytes);
    read.errorText = Unhex(text);
    return read;
  }

  int ResetInChild() {
    fs::path out = NextOutFile();
    int exit = RunChild(
        {"cache-reset", sandbox_.LibraryPath().string(), out.string()});
    EXPECT_EQ(exit, 0) << "resetting child failed";
    // The leading zero turns an empty file into 0 rather than an exception from stoi, so that the
    // caller's comparison fails instead; "1" is read as "01" and stays 1.
    return std::stoi("0" + ReadFile(out));
  }

  // The driver loads since the last call; clears the log.
  std::vector<std::string> TakeLoads() { return LoadedDrivers(TakeLog()); }
  // Each call returns only what was logged since the one before, so tests also call it, or
  // TakeLoads, just to drop the entries of their preparation.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> log = sandbox_.Log();
    sandbox_.ClearLog();
    return log;
  }
  // Matches a whole log line, which starts with the driver's name, so every argument of the logged
  // call has to agree.
  bool Logged(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), driver_ + " " + line) != log.end();
  }
  std::vector<std::string> OneLoad() const { return {driver_}; }

  // Members are destroyed in reverse order, so the library is unloaded before the sandbox that
  // holds its file goes away.
  Sandbox sandbox_;
  const std::string driver_ = DriverName("key_a");
  Library library_{sandbox_.LibraryPath()};  // holds the block

 private:
  // A new name for each child, so that a child that wrote nothing cannot be mistaken for one
  // before it.
  fs::path NextOutFile() {
    return sandbox_.Dir() / ("child-" + std::to_string(++children_) + ".txt");
  }
  int children_ = 0;
};

using CacheFirstRead = CacheTest;

TEST_F(CacheFirstRead, EveryFileOfAFreshBlockGoesToTheDriverDespiteZeroSlots) {
  for (int fileId = 0; fileId < kFileCount; ++fileId) {
    SCOPED_TRACE("file " + std::to_string(fileId));
    // Each file gets a readParam of its own, so swapped arguments would show in the log: file 3
    // must appear as "ReadHardKey 48 103 3".
    EXPECT_TRUE(Served(Read(fileId, 48, 100 + fileId), Pattern(kFirst, 48)));
    std::vector<std::string> log = TakeLog();
    EXPECT_EQ(LoadedDrivers(log), OneLoad());
    EXPECT_TRUE(Logged(log, "ReadHardKey 48 " + std::to_string(100 + fileId) +
                                " " + std::to_string(fileId)))
        << "the driver must get the four arguments unchanged; log:\n"
        << testing::PrintToString(log);
  }
  // From here a driver read would return other bytes, so the second round checks hits twice, by
  // their content and by the empty list of loads.
  SetDriver(kSecond);
  for (int fileId = 0; fileId < kFileCount; ++fileId) {
    SCOPED_TRACE("second read of file " + std::to_string(fileId));
    EXPECT_TRUE(Served(Read(fileId, 48), Pattern(kFirst, 48)));
    EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
  }
}

using CacheAcrossProcesses = CacheTest;

TEST_F(CacheAcrossProcesses, FileReadByOneChildIsServedToAnotherWithoutDriver) {
  EXPECT_TRUE(Served(ReadInChild(3, 64, 7), Pattern(kFirst, 64)));
  EXPECT_EQ(TakeLoads(), OneLoad()) << "the first read must use the driver";

  SetDriver(kSecond);  // a driver read would now show other bytes
  EXPECT_TRUE(Served(ReadInChild(3, 64, 7), Pattern(kFirst, 64)));
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});

  // With no driver left at all, a right answer can only come from the block. The changed readParam
  // makes no difference to the hit.
  sandbox_.RemoveDriverFolder();
  ReadOutcome unplugged = ReadInChild(3, 64, 8);
  EXPECT_TRUE(Served(unplugged, Pattern(kFirst, 64)));
  EXPECT_EQ(unplugged.errorText, "");
  EXPECT_TRUE(Served(Read(3, 64), Pattern(kFirst, 64))) << "in the holder";

  ReadOutcome other = ReadInChild(4, 64);
  EXPECT_EQ(other.result, VORN_RESULT_NO_DRIVER)
      << "an uncached file needs the removed driver";
  EXPECT_EQ(other.errorText, "not find dlls.\r\n");
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
}

TEST_F(CacheAcrossProcesses, FileReadByTheHolderIsServedToAChild) {
  // The full slot of 1024 bytes is the longest read allowed; one byte more is refused, as the bad
  // input rows show.
  EXPECT_TRUE(Served(Read(5, kSlotSize), Pattern(kFirst, kSlotSize)));
  EXPECT_EQ(TakeLoads(), OneLoad());
  sandbox_.RemoveDriverFolder();
  EXPECT_TRUE(Served(ReadInChild(5, kSlotSize), Pattern(kFirst, kSlotSize)));
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
}

using CacheHit = CacheTest;

TEST_F(CacheHit, IsKeyedByFileIdAloneNotByReadParam) {
  EXPECT_TRUE(Served(Read(2, 40, 1), Pattern(kFirst, 40)));
  TakeLoads();
  SetDriver(kSecond);
  for (vorn_value readParam : {vorn_value{99}, vorn_value{-5}, vorn_value{0}}) {
    SCOPED_TRACE("readParam " + std::to_string(readParam));
    EXPECT_TRUE(Served(Read(2, 40, readParam), Pattern(kFirst, 40)));
    EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
  }
}

TEST_F(CacheHit, LongerReadReturnsZerosWhereNothingWasStored) {
  EXPECT_TRUE(Served(Read(4, 10), Pattern(kFirst, 10)));
  TakeLoads();
  // A hit does not depend on the length first read. Ten bytes were stored, so a read of 30 gives
  // those ten and twenty zeros from the fresh slot, without asking the driver for the rest.
  EXPECT_TRUE(Served(Read(4, 30), Pattern(kFirst, 10) + Zeros(20)));
  EXPECT_TRUE(
      Served(Read(4, kSlotSize), Pattern(kFirst, 10) + Zeros(kSlotSize - 10)));
  EXPECT_TRUE(Served(Read(4, 3), Pattern(kFirst, 3)));
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
}

TEST_F(CacheHit, LongerReadReturnsWhatAnEarlierLongerReadStored) {
  SetDriver("LONG");
  EXPECT_TRUE(Served(Read(5, 40), Pattern("LONG", 40)));
  // The reset makes the file a miss but does not wipe its slot. The read of 8 bytes then
  // overwrites only bytes 0 to 7, and bytes 8 to 39 still come from the 40 stored before.
  EXPECT_EQ(library_.reset(), 1);
  SetDriver("sh");
  EXPECT_TRUE(Served(Read(5, 8), "shshshsh"));
  // Two loads, one for each miss since the test began; the hit that follows must add none.
  EXPECT_EQ(TakeLoads(), (std::vector<std::string>{driver_, driver_}));
  EXPECT_TRUE(Served(Read(5, 40), "shshshsh" + Pattern("LONG", 40).substr(8)));
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
}

TEST_F(CacheHit, ZeroLengthReadMarksTheFileCachedAndStoresNothing) {
  EXPECT_TRUE(Served(Read(0, 0, 3), ""));
  std::vector<std::string> log = TakeLog();
  EXPECT_EQ(LoadedDrivers(log), OneLoad());
  EXPECT_TRUE(Logged(log, "ReadHardKey 0 3 0")) << testing::PrintToString(log);
  // The empty read was enough to mark the file as cached, so this one is served the zeros of the
  // fresh slot.
  EXPECT_TRUE(Served(Read(0, 100), Zeros(100)));
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});

  EXPECT_TRUE(Served(Read(6, 20), Pattern(kFirst, 20)));
  EXPECT_EQ(library_.reset(), 1);
  SetDriver(kSecond);
  // A miss of length zero after a reset makes the slot valid again as it stands, so the next read
  // returns the bytes from before the reset although the driver now has others.
  EXPECT_TRUE(Served(Read(6, 0), ""));
  EXPECT_TRUE(Served(Read(6, 20), Pattern(kFirst, 20)));
  EXPECT_EQ(TakeLoads(), (std::vector<std::string>{driver_, driver_}));
}

// A call that leaves text behind, before a hit.
struct PreviousCallRow {
  std::string name;
  // Runs against the test's own fixture and returns the result code of the failing call, which the
  // test compares with result.
  std::function<int(CacheTest&)> call;
  int result;
  std::string text;
};

class CacheHitErrorText : public CacheTest,
                          public testing::WithParamInterface<PreviousCallRow> {
};

// The row's call leaves the driver failing, removed or unasked, and its text in the library. Only
// then comes the hit, which must neither need the driver nor change the text. The reset is held to
// the same rule, and the miss at the end shows what does clear the text.
TEST_P(CacheHitErrorText, HitLeavesThePreviousCallsText) {
  const PreviousCallRow& row = GetParam();
  EXPECT_TRUE(Served(Read(1, 32), Pattern(kFirst, 32)));
  EXPECT_EQ(row.call(*this), row.result);
  const std::string before = library_.ErrorText();
  EXPECT_EQ(before, row.text);
  TakeLoads();

  EXPECT_TRUE(Served(Read(1, 32), Pattern(kFirst, 32)));
  EXPECT_EQ(library_.ErrorText(), before) << "a hit must not touch the text";
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
  EXPECT_EQ(library_.reset(), 1);
  EXPECT_EQ(library_.ErrorText(), before) << "a reset must not touch the text";

  // Undoes what the row did to the driver, so that the miss can succeed.
  SetDriver(kSecond);
  EXPECT_TRUE(Served(Read(1, 32), Pattern(kSecond, 32)));
  EXPECT_EQ(library_.ErrorText(), "") << "a miss clears the text";
}

// No row reads file 1, the one the test has cached, so the later read of it is still a hit.
const PreviousCallRow kPreviousCalls[] = {
    {"FailedWrite",
     [](CacheTest& t) {
       t.SetDriver(kSecond, 9, "write refused");
       return t.library_.writeKey(1, 2, 3, 4);
     },
     9, "write refused\r\n"},
    {"FailedCheck",
     [](CacheTest& t) {
       t.SetDriver(kSecond, 5, "check refused");
       return t.library_.checkKey(0);
     },
     5, "check refused\r\n"},
    {"FailedReadOfAnotherFile",
     [](CacheTest& t) {
       t.SetDriver(kSecond, 7, "read refused");
       return t.Read(6, 16).result;
     },
     7, "read refused\r\n"},
    {"NoDriverFolder",
     [](CacheTest& t) {
       t.sandbox_.RemoveDriverFolder();
       return t.library_.checkKey(0);
     },
     VORN_RESULT_NO_DRIVER, "not find dlls.\r\n"},
    {"BadLengthOfAnotherFile",
     [](CacheTest& t) {
       unsigned char buffer[16] = {};
       // The buffer is far smaller than the length passed, which works only because the length is
       // refused before anything is written.
       return t.library_.readKey(buffer, kSlotSize + 1, 0, 6);
     },
     VORN_RESULT_BAD_PARAM, "param of 2 int fileLength out of range\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Calls, CacheHitErrorText,
                         testing::ValuesIn(kPreviousCalls), CaseName());

// A way for a read to fail; the next good driver must then be used.
struct FailureRow {
  std::string name;
  // Makes the next read fail, by a driver that refuses, one that fails the handshake, or none at
  // all.
  std::function<void(CacheTest&)> arrange;
  int result;
  std::string text;
};

class CacheFailedRead : public CacheTest,
                        public testing::WithParamInterface<FailureRow> {};

// The failed read asks for 16 bytes and the good one for only 4, so that bytes 4 to 15 of the slot
// reveal anything the failure stored. They must still be zeros, both for the holder and for a
// child.
TEST_P(CacheFailedRead, LeavesTheFileUncachedAndTheBlockUntouched) {
  const FailureRow& row = GetParam();
  row.arrange(*this);
  ReadOutcome failed = Read(2, 16);
  EXPECT_EQ(failed.result, row.result);
  EXPECT_TRUE(failed.guardIntact);
  EXPECT_EQ(library_.ErrorText(), row.text);

  SetDriver("good");
  // Drops the load made by the failed attempt, so that the count below covers the good read alone.
  TakeLoads();
  EXPECT_TRUE(Served(Read(2, 4), "good"));
  EXPECT_EQ(TakeLoads(), OneLoad()) << "the failed read must not cache";
  // Whatever the failed attempt left in the buffer must not be in the slot.
  EXPECT_TRUE(Served(Read(2, 16), "good" + Zeros(12)));
  EXPECT_TRUE(Served(ReadInChild(2, 16), "good" + Zeros(12)));
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
}

// Three rows share the same result code and differ in the text: the driver's own words, the
// library's complaint about a wrong handshake answer, or its message that no driver was found.
const FailureRow kFailures[] = {
    {"DriverReturnsSeven",
     [](CacheTest& t) { t.SetDriver("bad", 7, "no key here"); }, 7,
     "no key here\r\n"},
    {"DriverReturnsNoDriverCode",
     [](CacheTest& t) { t.SetDriver("bad", VORN_RESULT_NO_DRIVER, "gone"); },
     VORN_RESULT_NO_DRIVER, "gone\r\n"},
    {"DriverRefusedByHandshake",
     [](CacheTest& t) { t.SetDriver("bad", 0, "", "wrong"); },
     VORN_RESULT_NO_DRIVER, DriverName("key_a") + " format error\r\n"},
    {"NoDriverFolder", [](CacheTest& t) { t.sandbox_.RemoveDriverFolder(); },
     VORN_RESULT_NO_DRIVER, "not find dlls.\r\n"},
};
INSTANTIATE_TEST_SUITE_P(Failures, CacheFailedRead,
                         testing::ValuesIn(kFailures), CaseName());

using CacheReset = CacheTest;

// Marking files as uncached happens in the shared block, so a reset by a process that has since
// ended still counts for the others. Each file is then read once through the driver by a child,
// and the holder is served those new bytes without a load.
TEST_F(CacheReset, ResetInOneChildMakesEveryFileAMissInAnother) {
  for (int fileId = 0; fileId < kFileCount; ++fileId) {
    EXPECT_TRUE(Served(Read(fileId, 24), Pattern(kFirst, 24)));
  }
  TakeLoads();
  EXPECT_EQ(ResetInChild(), 1);
  SetDriver(kSecond);
  for (int fileId = 0; fileId < kFileCount; ++fileId) {
    SCOPED_TRACE("file " + std::to_string(fileId));
    EXPECT_TRUE(Served(ReadInChild(fileId, 24), Pattern(kSecond, 24)));
    EXPECT_EQ(TakeLoads(), OneLoad());
  }
  for (int fileId = 0; fileId < kFileCount; ++fileId) {
    SCOPED_TRACE("holder, file " + std::to_string(fileId));
    EXPECT_TRUE(Served(Read(fileId, 24), Pattern(kSecond, 24)));
  }
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
}

TEST_F(CacheReset, FailedReadAfterResetDoesNotServeTheOldBytes) {
  EXPECT_TRUE(Served(Read(3, 16), Pattern(kFirst, 16)));
  EXPECT_EQ(library_.reset(), 1);

  SetDriver("", 9, "unplugged");  // writes nothing into the buffer
  ReadOutcome failed = ReadInChild(3, 16);
  EXPECT_EQ(failed.result, 9);
  // The buffer still holds its 0xCC fill, so neither the old slot nor the failing driver put
  // anything into it.
  EXPECT_EQ(failed.bytes, Unwritten(16)) << "the old bytes must not be served";
  EXPECT_TRUE(failed.guardIntact);
  EXPECT_EQ(failed.errorText, "unplugged\r\n");

  // The reset kept the slot: a shorter read shows the old bytes behind it.
  SetDriver("ok");
  EXPECT_TRUE(Served(Read(3, 2), "ok"));
  // Bytes 0 and 1 are new and the other fourteen are from before the reset: "ok" followed by
  // "rst-version:fi".
  EXPECT_TRUE(Served(ReadInChild(3, 16), "ok" + Pattern(kFirst, 16).substr(2)));
}

using CacheWrite = CacheTest;

// A write goes to the driver and leaves the block as it was, so readers keep getting the cached
// bytes until a reset. The driver already returns other bytes here, which would give away a
// refreshed slot.
TEST_F(CacheWrite, SuccessfulWriteDoesNotRefreshACachedFile) {
  EXPECT_TRUE(Served(Read(1, 20), Pattern(kFirst, 20)));
  SetDriver(kSecond);
  TakeLoads();
  EXPECT_EQ(library_.writeKey(1, 20, 0, 1), 0) << library_.ErrorText();
  std::vector<std::string> log = TakeLog();
  EXPECT_TRUE(Logged(log, "WriteHardKey 1 20 0 1"))
      << testing::PrintToString(log);

  EXPECT_TRUE(Served(Read(1, 20), Pattern(kFirst, 20)));
  EXPECT_TRUE(Served(ReadInChild(1, 20), Pattern(kFirst, 20)));
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
  EXPECT_TRUE(Served(Read(2, 20), Pattern(kSecond, 20)))
      << "nor does it cache another file";
  EXPECT_EQ(TakeLoads(), OneLoad());
}

// fileId nullopt: the row is tried on a cached and on an uncached file.
struct BadInputRow {
  std::string name;
  // Set only in rows about a bad id or about which check comes first; these are tried with that id
  // alone.
  std::optional<int> fileId;
  int fileLength;
  bool nullBuffer;
  std::string message;
};

// One id with a valid slot and one without, to show that the checks come before both the cache
// lookup and the driver.
class CacheBadInput : public CacheTest,
                      public testing::WithParamInterface<BadInputRow> {
 public:
  static constexpr int kCached = 2;
  static constexpr int kUncached = 5;
};

TEST_P(CacheBadInput, IsRefusedWithItsOneMessageAndChangesNothing) {
  const BadInputRow& row = GetParam();
  EXPECT_TRUE(Served(Read(kCached, 64), Pattern(kFirst, 64)));
  // A driver that fails with 9 cannot be confused with the refusal expected from the library
  // itself.
  SetDriver(kSecond, 9, "refused");
  std::vector<int> fileIds{kCached, kUncached};
  if (row.fileId) fileIds = {*row.fileId};
  for (int fileId : fileIds) {
    SCOPED_TRACE("fileId " + std::to_string(fileId));
    EXPECT_EQ(library_.writeKey(0, 0, 0, 0), 9) << "text to be cleared";
    // Drops the entries of the write above, so that the log must be empty after the refused read:
    // not even a driver load is allowed.
    TakeLog();
    std::vector<unsigned char> buffer(kGuardBytes, kGuard);
    EXPECT_EQ(library_.readKey(row.nullBuffer ? nullptr : buffer.data(),
                               row.fileLength, 0, fileId),
              VORN_RESULT_BAD_PARAM);
    EXPECT_EQ(library_.ErrorText(), row.message + "\r\n");
    std::vector<std::string> log = TakeLog();
    EXPECT_TRUE(log.empty()) << testing::PrintToString(log);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(),
                            [](unsigned char byte) { return byte == kGuard; }))
        << "the caller's buffer was written";
  }
  // The refusals must have changed neither file's state: the cached one is still a hit with its
  // old bytes, and the uncached one still takes exactly one load.
  SetDriver(kSecond);
  EXPECT_TRUE(Served(Read(kCached, 64), Pattern(kFirst, 64)));
  EXPECT_EQ(TakeLoads(), std::vector<std::string>{});
  EXPECT_TRUE(Served(Read(kUncached, 64), Pattern(kSecond, 64)));
  EXPECT_EQ(TakeLoads(), OneLoad()) << "the uncached file must stay uncached";
}

// The number in each message is the parameter's position in readKey: buffer first, length second,
// file id fourth.
const std::string kBadId = "param of 4 int fileId out of range";
const std::string kBadLength = "param of 2 int fileLength out of range";
const std::string kNullBuffer = "param of 1 unsigned char * fileBuffer == NULL";

// The last three rows break two rules at once and fix the order of the checks: file id, then
// length, then buffer. With id 7 and length -1 only the message about the id may appear. A null
// buffer is refused even for length zero.
const BadInputRow kBadInputs[] = {
    {"FileIdMinusOne", -1, 16, false, kBadId},
    {"FileIdSeven", kFileCount, 16, false, kBadId},
    {"FileIdHuge", INT_MAX, 16, false, kBadId},
    {"FileIdMostNegative", INT_MIN, 16, false, kBadId},
    {"LengthMinusOne", std::nullopt, -1, false, kBadLength},
    {"Length1025", std::nullopt, kSlotSize + 1, false, kBadLength},
    {"LengthHuge", std::nullopt, INT_MAX, false, kBadLength},
    {"LengthMostNegative", std::nullopt, INT_MIN, false, kBadLength},
    {"NullBuffer", std::nullopt, 16, true, kNullBuffer},
    {"NullBufferOfLengthZero", std::nullopt, 0, true, kNullBuffer},
    {"FileIdBeforeLength", kFileCount, -1, false, kBadId},
    {"FileIdBeforeNullBuffer", -1, 16, true, kBadId},
    {"LengthBeforeNullBuffer", std::nullopt, kSlotSize + 1, true, kBadLength},
};
INSTANTIATE_TEST_SUITE_P(Inputs, CacheBadInput, testing::ValuesIn(kBadInputs),
                         CaseName());

// Bounds the reader's loop should no stop file appear. The waits below sleep at least 1 ms each,
// so 120000 of them last two minutes or more.
constexpr int kMaxRacingReads = 200000;
constexpr int kMaxStopWaits = 120000;  // only if the parent died

// kWhole when the read gave one of the two whole versions, else what it gave.
const std::string kWhole = "whole";
// Counts a whole version in the matching counter. Any other read becomes one word of result, guard
// and hex bytes joined by slashes, without spaces, so that it survives the report file. Fits only
// reads of a full slot.
std::string Judge(const ReadOutcome& read, long& firstSeen, long& secondSeen) {
  if (read.result == 0 && read.guardIntact) {
    if (read.bytes == Pattern(kFirst, kSlotSize)) return ++firstSeen, kWhole;
    if (read.bytes == Pattern(kSecond, kSlotSize)) return ++secondSeen, kWhole;
  }
  return std::to_string(read.result) + "/" + (read.guardIntact ? "1" : "0") +
         "/" + Hex(read.bytes);
}

// Child: "cache-racing-reader <library> <fileId> <ready> <stop> <out>".
int RacingReaderPart(const std::vector<std::string>& args) {
  Library library(args.at(0));
  const int fileId = std::stoi(args.at(1));
  long firstSeen = 0, secondSeen = 0;
  std::string wrong = kWhole;
  // Written after the library is loaded, so the parent does not start the other process before
  // this one is able to read.
  WriteFile(args.at(2), "ready");
  for (int i = 0; i < kMaxRacingReads && wrong == kWhole; ++i) {
    // Looks for the stop file on every 64th read only, to spend the time on reads rather than on
    // the file system.
    if (i % 64 == 0 && fs::exists(args.at(3))) break;
    wrong = Judge(GuardedRead(library, fileId, kSlotSize, 0), firstSeen,
                  secondSeen);
  }
  // Told to stop only once the other process is done: its store is final.
  for (int wait = 0; wait < kMaxStopWaits && !fs::exists(args.at(3)); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // This last read comes after the final store, so a reader that used up its loop early still sees
  // the second version at least once.
  if (wrong == kWhole) {
    wrong = Judge(GuardedRead(library, fileId, kSlotSize, 0), firstSeen,
                  secondSeen);
  }
  WriteFile(args.at(4), std::to_string(firstSeen) + " " +
                            std::to_string(secondSeen) + " " + wrong);
  return 0;
}
const ChildPartRegistration kRacingReaderPart("cache-racing-reader",
                                              &RacingReaderPart);

// Child: "cache-churn <library> <fileId> <rounds> <out>": reset, read again.
int ChurnPart(const std::vector<std::string>& args) {
  Library library(args.at(0));
  const int fileId = std::stoi(args.at(1));
  long firstSeen = 0, secondSeen = 0;
  std::string wrong = kWhole;
  // Every round resets the block and reads the whole slot again, which forces new stores while the
  // other process is reading. The first read that is not whole ends the loop and is what gets
  // reported.
  for (int round = std::stoi(args.at(2)); round > 0 && wrong == kWhole;
       --round) {
    if (library.reset() != 1) wrong = "reset";
    if (wrong == kWhole) {
      wrong = Judge(GuardedRead(library, fileId, kSlotSize, 0), firstSeen,
                    secondSeen);
    }
  }
  WriteFile(args.at(3), std::to_string(firstSeen) + " " +
                            std::to_string(secondSeen) + " " + wrong);
  return 0;
}
const ChildPartRegistration kChurnPart("cache-churn", &ChurnPart);

// The -1 and the empty word stay in place when a child left no report, and the checks on them then
// fail.
struct RaceReport {
  long firstSeen = -1;
  long secondSeen = -1;
  std::string wrong;
};

RaceReport ReadRaceReport(const fs::path& path) {
  RaceReport report;
  std::istringstream(ReadFile(path)) >> report.firstSeen >> report.secondSeen >>
      report.wrong;
  return report;
}

using CacheRace = CacheTest;

// The block starts with the first version while the driver already returns the second, so the
// reader may see either one, but each read must be whole. The ready file lines up the start, and
// the stop file tells the reader that the last store is done.
TEST_F(CacheRace, ReaderSeesOnlyWholeVersionsWhileAnotherProcessRereads) {
  constexpr int kFile = 4;
  EXPECT_TRUE(Served(Read(kFile, kSlotSize), Pattern(kFirst, kSlotSize)));
  // Fixed for the race, so that every store during it is this version.
  SetDriver(kSecond);
  const fs::path ready = sandbox_.Dir() / "reader-ready";
  const fs::path stop = sandbox_.Dir() / "reader-stop";
  const fs::path readerOut = sandbox_.Dir() / "reader.txt";
  const fs::path churnOut = sandbox_.Dir() / "churn.txt";
  const std::string library = sandbox_.LibraryPath().string();
  const std::string file = std::to_string(kFile);

  RunningChild reader =
      StartChild({"cache-racing-reader", library, file, ready.string(),
                  stop.string(), readerOut.string()});
  // Also ends when the reader has died, since its ready file would then not appear and the loop
  // would not finish.
  while (!fs::exists(ready) && reader.Running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int churnExit =
      RunChild({"cache-churn", library, file, "25", churnOut.string()});
  // Must come before Wait, because the reader holds on until it sees this file or runs out of
  // waits.
  WriteFile(stop, "stop");
  EXPECT_EQ(reader.Wait(), 0);
  EXPECT_EQ(churnExit, 0);

  RaceReport read = ReadRaceReport(readerOut);
  EXPECT_EQ(read.wrong, kWhole)
      << "the reader got a torn or failed read after " << read.firstSeen
      << " first and " << read.secondSeen << " second versions";
  EXPECT_GT(read.secondSeen, 0) << "the reader never saw the new version";
  RaceReport churn = ReadRaceReport(churnOut);
  EXPECT_EQ(churn.wrong, kWhole);
  EXPECT_EQ(churn.firstSeen, 0) << "the first version was reset away";
  // One whole read for each of the 25 rounds, all of the second version because a reset comes
  // before every read.
  EXPECT_EQ(churn.secondSeen, 25);
  EXPECT_TRUE(Served(Read(kFile, kSlotSize), Pattern(kSecond, kSlotSize)));
}

}  // namespace
}  // namespace vorn::test
