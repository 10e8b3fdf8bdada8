// SPDX-License-Identifier: Apache-2.0
// How one request goes through the listed drivers: who is loaded, what is
// called with which arguments, which code comes back and which text.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <ostream>

#include "case_name.h"
#include "test_support.h"
#include "vorn_driver.h"
#include "vorn_handshake_settings.h"

namespace vorn::test {
namespace {

using Log = std::vector<std::string>;

#ifdef _WIN32
constexpr bool kExceptionsCrossModules = false;
#else
constexpr bool kExceptionsCrossModules = true;
#endif

class DispatchTest : public testing::Test {
 protected:
  // Runs after the test body, when a Library local to it is already destroyed while sandbox_ still
  // exists. A driver load without its unload then fails the test, even one whose body never looks
  // at the log.
  void TearDown() override { EXPECT_EQ(UnmatchedLoads(sandbox_.Log()), ""); }

  // Makes `listedName` the first entry of every list.
  void Pin(const std::string& listedName) const {
    WriteFile(sandbox_.RememberedPath(), listedName);
  }

  Sandbox sandbox_;
};

const std::string kSupportEvent = "HardDllSupport " +
                                  std::to_string(VORN_CHALLENGE_NUMBER) + " " +
                                  std::to_string(VORN_ANSWER_SIZE);

enum class Request { kGetKeyId, kCheck, kRead, kWrite };

// Sends one request with fixed arguments that differ from each other, so a swapped or lost
// argument shows in the log. OperationEvent repeats these numbers; change both together.
int Send(Library& library, Request request) {
  vorn_id_word id[4] = {};
  unsigned char file[16] = {};
  switch (request) {
    case Request::kGetKeyId:
      return library.getKeyId(id, 11);
    case Request::kCheck:
      return library.checkKey(22);
    case Request::kRead:
      // The reset before the read leaves no line in the driver's log, which is why the expected
      // events have no entry for it.
      library.reset();
      return library.readKey(file, sizeof file, 33, 2);
    case Request::kWrite:
      return library.writeKey(1, 2, 3, 4);
  }
  return -1;
}

// The driver's log line for its operation as Send calls it.
std::string OperationEvent(Request request) {
  switch (request) {
    case Request::kGetKeyId:
      return "GetHardKeyID 11";
    case Request::kCheck:
      return "CheckHardKey 22";
    case Request::kRead:
      return "ReadHardKey 16 33 2";
    case Request::kWrite:
      return "WriteHardKey 1 2 3 4";
  }
  return "";
}

// Its text fills `bytes` with 'x' and no terminator.
DriverBehaviour Filling(int code, int bytes) {
  DriverBehaviour behaviour;
  behaviour.result = code;
  behaviour.textFill = bytes;
  return behaviour;
}

// Takes the behaviour by value and returns the changed copy, so it can wrap another builder:
// WithTextSize(Failing(7, "a is out"), 0) keeps code and text and changes just the reported size.
DriverBehaviour WithTextSize(DriverBehaviour behaviour, int size) {
  behaviour.textSize = size;
  return behaviour;
}

// The words are hexadecimal and separated by a space: "89abcdef 1234" becomes 0x89abcdef in the
// first word of the host's buffer and 0x1234 in the second.
DriverBehaviour Identifying(const std::string& words) {
  DriverBehaviour behaviour;
  behaviour.idWords = words;
  return behaviour;
}

// One driver of a case: which variant (none: a file that is not a DLL),
// how it behaves, and the events its attempt must log, as "load",
// "support", "operation", "errstr", "unload".
struct Attempt {
  std::optional<std::string> variant = "key_test_full";
  DriverBehaviour behaviour;
  std::vector<std::string> events;
};

// Turns the short event names into full log lines, each with the file name in front. For a served
// check, "operation" becomes the file name followed by "CheckHardKey 22"; "load" and "unload" pass
// through as they are.
Log ExpectedLog(const std::string& file, const Attempt& attempt,
                Request request) {
  Log log;
  for (const std::string& event : attempt.events) {
    std::string line =
        event == "support"     ? kSupportEvent
        : event == "operation" ? OperationEvent(request)
        : event == "errstr"
            ? "GetLastErrStr " + std::to_string(VORN_DRIVER_TEXT_SIZE)
            : event;
    log.push_back(file + " " + line);
  }
  return log;
}

// The text is asked for between the failed operation and the unload, since the driver must still
// be in memory to give it.
const std::vector<std::string> kFailed{"load", "support", "operation", "errstr",
                                       "unload"};
const std::vector<std::string> kCalled{"load", "support", "operation",
                                       "unload"};
// The challenge was sent but the operation not called: the answer was wrong, or the export for
// this request is missing. Either way the driver is unloaded before the next one is tried.
const std::vector<std::string> kPassedOver{"load", "support", "unload"};

Attempt Fails(int code, const std::string& text) {
  return {"key_test_full", Failing(code, text), kFailed};
}
Attempt Serves() { return {"key_test_full", {}, kCalled}; }
Attempt Refused() { return {"key_test_full", Answering("wrong"), kPassedOver}; }
Attempt CheckOnly() { return {"key_test_checkonly", {}, kPassedOver}; }
Attempt NotADll() { return {std::nullopt, {}, {}}; }
// Its check throws a C++ exception: loaded, accepted, called, no text.
Attempt Throws() { return {"key_test_throwing", {}, kCalled}; }
// Built for the other machine width: the loader refuses it.
Attempt OtherMachine() { return {"key_other_machine", {}, {}}; }

// Driver A is listed first through "tempfile.key", B (if any) after it.
struct ChainCase {
  std::string name;
  Request request;
  Attempt a;
  std::optional<Attempt> b;
  int result;
  std::string errorText;
};

void PrintTo(const ChainCase& row, std::ostream* out) { *out << row.name; }

std::vector<ChainCase> ChainCases() {
  std::string a = DriverName("key_a");
  std::string b = DriverName("key_b");
  std::string x1023(1023, 'x');
  std::vector<ChainCase> cases{
      {"FailureThenSuccessKeepsTheText", Request::kCheck, Fails(7, "a is out"),
       Serves(), 0, "a is out\r\n"},
      {"FailureThenUnloadableKeepsTheCode", Request::kCheck,
       Fails(7, "a is out"), NotADll(), 7,
       "a is out\r\nload " + b + " error\r\n"},
      {"OtherMachineThenSuccess", Request::kCheck, OtherMachine(), Serves(), 0,
       "load " + a + " error\r\n"},
      {"FailureThenOtherMachineKeepsTheCode", Request::kGetKeyId,
       Fails(7, "a is out"), OtherMachine(), 7,
       "a is out\r\nload " + b + " error\r\n"},
      {"RefusedThenMissingExportGivesNoDriver", Request::kWrite, Refused(),
       CheckOnly(), 256, a + " format error\r\n"},
      {"RefusedThenSuccess", Request::kCheck, Refused(), Serves(), 0,
       a + " format error\r\n"},
      {"FailureThenMissingExportKeepsTheCode", Request::kWrite,
       Fails(7, "a is out"), CheckOnly(), 7, "a is out\r\n"},
      {"LastCalledDriverGivesTheCode", Request::kCheck, Fails(7, "a is out"),
       Fails(9, "b is out"), 9, "a is out\r\nb is out\r\n"},
      {"NoGetKeyIdAnywhere", Request::kGetKeyId, CheckOnly(), CheckOnly(), 256,
       ""},
      {"NoReadAnywhere", Request::kRead, CheckOnly(), CheckOnly(), 256, ""},
      {"NoWriteAnywhere", Request::kWrite, CheckOnly(), CheckOnly(), 256, ""},
      {"Code256PassesUnchanged", Request::kCheck, Fails(256, "a says 256"),
       std::nullopt, 256, "a says 256\r\n"},
      {"Code257PassesUnchanged", Request::kGetKeyId, Fails(257, "a says 257"),
       std::nullopt, 257, "a says 257\r\n"},
      {"CodeMinusOnePassesUnchanged", Request::kRead, Fails(-1, "a says -1"),
       std::nullopt, -1, "a says -1\r\n"},
      {"EmptyDriverTextAddsNothing", Request::kCheck, Fails(5, ""),
       std::nullopt, 5, ""},
      {"NoGetLastErrStrAddsNothing",
       Request::kWrite,
       {"key_test_noerrstr", Failing(9, "unused"), kCalled},
       std::nullopt,
       9,
       ""},
      {"LowerCaseExportIsPassedOver",
       Request::kCheck,
       {"key_test_lowercase", Failing(3, "lower"), kPassedOver},
       std::nullopt,
       256,
       ""},
      {"UnterminatedTextInTheZeroedBuffer",
       Request::kCheck,
       {"key_test_full", Filling(7, 1023), kFailed},
       std::nullopt,
       7,
       x1023 + "\r\n"},
      {"SizeLeftAtZeroStillAddsTheText",
       Request::kCheck,
       {"key_test_full", WithTextSize(Failing(7, "a is out"), 0), kFailed},
       std::nullopt,
       7,
       "a is out\r\n"},
      {"TextBufferIsClearedForEachDriver", Request::kCheck,
       Fails(7, std::string(20, 'a')),
       Attempt{"key_test_full", Filling(9, 5), kFailed}, 9,
       std::string(20, 'a') + "\r\nxxxxx\r\n"},
  };
  // On Windows an exception cannot leave a module with its own runtime;
  // the driver guide forbids it there.
  if (!kExceptionsCrossModules) return cases;
  cases.push_back({"ExceptionThenSuccess", Request::kCheck, Throws(), Serves(),
                   0, a + " threw an exception\r\n"});
  cases.push_back({"ExceptionAloneGivesNoDriver", Request::kCheck, Throws(),
                   std::nullopt, 256, a + " threw an exception\r\n"});
  cases.push_back({"ExceptionKeepsTheEarlierCode", Request::kCheck,
                   Fails(7, "a is out"), Throws(), 7,
                   "a is out\r\n" + b + " threw an exception\r\n"});
  return cases;
}

class DispatchChain : public DispatchTest,
                      public testing::WithParamInterface<ChainCase> {
 protected:
  void Add(const std::string& listedName, const Attempt& attempt) {
    // This comparison has to come first: the name is only a marker for a file made by another
    // helper, and the next branch would take it for the name of a test driver variant.
    if (attempt.variant == OtherMachine().variant) {
      AddOtherMachineDriver(sandbox_, listedName);
    } else if (attempt.variant) {
      sandbox_.AddDriver(listedName, attempt.behaviour, *attempt.variant);
    } else {
      WriteFile(sandbox_.DriverDir() / listedName, "this is not a driver");
    }
  }
};

TEST_P(DispatchChain, TriesTheDriversInTurn) {
  const ChainCase& row = GetParam();
  std::string a = DriverName("key_a");
  std::string b = DriverName("key_b");
  Add(a, row.a);
  if (row.b) Add(b, *row.b);
  // Without the pin the folder search would decide which driver comes first, and the expected log
  // needs A before B.
  Pin(a);
  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(Send(library, row.request), row.result);
  EXPECT_EQ(library.ErrorText(), row.errorText);
  Log expected = ExpectedLog(a, row.a, row.request);
  // No row lets A succeed while B exists, so B is expected to be tried whenever it is there. A row
  // that breaks this would need another expected log.
  if (row.b) {
    Log second = ExpectedLog(b, *row.b, row.request);
    expected.insert(expected.end(), second.begin(), second.end());
  }
  EXPECT_EQ(sandbox_.Log(), expected);
}

INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchChain,
                         testing::ValuesIn(ChainCases()), CaseName{});

TEST_F(DispatchTest, FirstOfThreeServesAndTheOthersAreNeverLoaded) {
  for (const char* stem : {"key_a", "key_b", "key_c"}) {
    sandbox_.AddDriver(DriverName(stem));
  }
  // The order is asked for because nothing is pinned here and the folder need not list names
  // alphabetically.
  std::vector<std::string> order = SearchOrder(sandbox_.DriverDir());
  ASSERT_EQ(order.size(), 3u);
  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(Send(library, Request::kCheck), 0) << library.ErrorText();
  EXPECT_EQ(library.ErrorText(), "");
  EXPECT_EQ(sandbox_.Log(), ExpectedLog(order[0], Serves(), Request::kCheck));
}

// Driver A fills all 1024 bytes without a terminator and reports 1094795585 as its size. The
// library may cut the text or drop it, but no byte from beyond the buffer may reach the host.
TEST_F(DispatchTest, DriverFillingItsWholeTextBufferAddsNothingPastIt) {
  std::string a = DriverName("key_a");
  std::string b = DriverName("key_b");
  // "AAAA" in the size too: it may lie right behind the buffer.
  sandbox_.AddDriver(a, WithTextSize(Filling(7, 1024), 0x41414141));
  // This file's load message follows A's text and marks where that text ends.
  WriteFile(sandbox_.DriverDir() / b, "this is not a driver");
  Pin(a);
  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(Send(library, Request::kCheck), 7);
  std::string text = library.ErrorText();
  std::size_t fill = text.find_first_not_of('x');
  ASSERT_NE(fill, std::string::npos) << text;
  EXPECT_LE(fill, 1024u);
  // With 1023 x the rest must be a line end and the load message. With none, A added no message at
  // all, so the line end is missing too.
  EXPECT_EQ(text.substr(fill),
            (fill ? "\r\n" : "") + ("load " + b + " error\r\n"))
      << fill << " x, then bytes from beyond the driver's buffer?";
}

TEST_F(DispatchTest, GetKeyIdLeavesTheDriversWordsInTheHostsBuffer) {
  sandbox_.AddDriver(DriverName("key_a"), Identifying("89abcdef 1234"));
  Library library(sandbox_.LibraryPath());
  // The pattern shows which words were written: the driver is given two, so the last two must
  // still hold it.
  vorn_id_word id[4] = {0xa5a5a5a5, 0xa5a5a5a5, 0xa5a5a5a5, 0xa5a5a5a5};
  ASSERT_EQ(library.getKeyId(id, 0), 0) << library.ErrorText();
  EXPECT_EQ(id[0], 0x89abcdefUL);
  EXPECT_EQ(id[1], 0x1234UL);
  EXPECT_EQ(id[2], 0xa5a5a5a5UL) << "the library writes nothing itself";
  EXPECT_EQ(id[3], 0xa5a5a5a5UL);
}

// A request's arguments and the line the driver logs for them.
struct ArgumentCase {
  std::string name;
  std::function<int(Library&)> send;
  std::string event;
};

void PrintTo(const ArgumentCase& row, std::ostream* out) { *out << row.name; }

std::vector<ArgumentCase> ArgumentCases() {
  // Static, because the senders run after this function has returned; they use the arrays without
  // capturing them.
  static vorn_id_word id[4];
  static unsigned char file[1024];
  // Builds a sender for one read. The inner lambda copies the three values, as it outlives this
  // call.
  auto read = [](int length, vorn_value param, int fileId) {
    return [=](Library& l) {
      l.reset();
      return l.readKey(file, length, param, fileId);
    };
  };
  std::vector<ArgumentCase> cases = {
      {"GetKeyIdNegative", [](Library& l) { return l.getKeyId(id, -5); },
       "GetHardKeyID -5"},
      {"GetKeyIdLargest", [](Library& l) { return l.getKeyId(id, INT_MAX); },
       "GetHardKeyID 2147483647"},
      {"CheckSmallest", [](Library& l) { return l.checkKey(INT_MIN); },
       "CheckHardKey -2147483648"},
      {"CheckMinusOne", [](Library& l) { return l.checkKey(-1); },
       "CheckHardKey -1"},
      {"ReadWholeFile", read(1024, -123456, 6), "ReadHardKey 1024 -123456 6"},
      {"ReadNothing", read(0, INT_MAX, 0), "ReadHardKey 0 2147483647 0"},
      {"WriteInOrder",
       [](Library& l) { return l.writeKey(INT_MIN, -1, 0, INT_MAX); },
       "WriteHardKey -2147483648 -1 0 2147483647"},
      {"WriteDistinct", [](Library& l) { return l.writeKey(1, 2, 3, 4); },
       "WriteHardKey 1 2 3 4"},
  };
  // With a narrower vorn_value the values below would be cut before the library sees them, so
  // those rows exist only where 64 bits fit.
  if (sizeof(vorn_value) < 8) return cases;
  // Pointer-sized values: a host may hand a pointer through, all 64 bits.
  auto wide = [](long long value) { return static_cast<vorn_value>(value); };
  // The address can differ between runs, so the expected line is made from the same value rather
  // than written out.
  const vorn_value pointer = reinterpret_cast<vorn_value>(&file[0]);
  // Each constant changes visibly if cut to 32 bits: 0x100000007 would arrive as 7 and
  // 0x7fffffff00000000 as 0.
  const std::vector<ArgumentCase> wideCases = {
      {"GetKeyIdHighWordOnly",
       [=](Library& l) { return l.getKeyId(id, wide(0x7fffffff00000000)); },
       "GetHardKeyID 9223372032559808512"},
      {"CheckAbove32Bits",
       [=](Library& l) { return l.checkKey(wide(0x123456789abcdef0)); },
       "CheckHardKey 1311768467463790320"},
      {"CheckPointer", [=](Library& l) { return l.checkKey(pointer); },
       "CheckHardKey " + std::to_string(static_cast<long long>(pointer))},
      {"ReadAbove32Bits", read(16, wide(0x100000007), 3),
       "ReadHardKey 16 4294967303 3"},
      {"WriteWideInOrder",
       [=](Library& l) {
         // Four different values show the order; cut to 32 bits they would be 0, 0, -1 and -1.
         return l.writeKey(wide(LLONG_MIN), wide(0x100000000),
                           wide(-0x100000001), wide(LLONG_MAX));
       },
       "WriteHardKey -9223372036854775808 4294967296 -4294967297 "
       "9223372036854775807"},
  };
  cases.insert(cases.end(), wideCases.begin(), wideCases.end());
  return cases;
}

class DispatchArguments : public DispatchTest,
                          public testing::WithParamInterface<ArgumentCase> {};

TEST_P(DispatchArguments, ReachTheDriverUnchanged) {
  std::string a = DriverName("key_a");
  sandbox_.AddDriver(a);
  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(GetParam().send(library), 0) << library.ErrorText();
  EXPECT_EQ(sandbox_.Log(), (Log{a + " load", a + " " + kSupportEvent,
                                 a + " " + GetParam().event, a + " unload"}));
}

INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchArguments,
                         testing::ValuesIn(ArgumentCases()), CaseName{});

// The challenge's outcome for one driver, met by a check.
struct HandshakeCase {
  std::string name;
  std::string variant;
  std::string answer;
  bool accepted;
  bool listedInUpperCase = false;
};

void PrintTo(const HandshakeCase& row, std::ostream* out) { *out << row.name; }

const HandshakeCase kHandshakeCases[] = {
    {"RightAnswer", "key_test_full", "right", true},
    {"NoHardDllSupport", "key_test_nosupport", "right", false},
    {"SizeZeroRefused", "key_test_full", "size0", false},
    {"SizeOneAccepted", "key_test_full", "size1", true},
    {"ExtraByteRefused", "key_test_full", "extra", false},
    {"WrongAnswerRefused", "key_test_full", "wrong", false},
    {"NothingWrittenRefused", "key_test_full", "none", false},
    {"ListedInOtherLetterCaseAccepted", "key_test_full", "right", true, true},
};

class DispatchHandshake : public DispatchTest,
                          public testing::WithParamInterface<HandshakeCase> {};

TEST_P(DispatchHandshake, AcceptsOrRefusesWithAFormatError) {
  const HandshakeCase& row = GetParam();
#ifndef _WIN32
  // Where names are case-sensitive, the listed KEY_A would not find the file key_a.
  if (row.listedInUpperCase) GTEST_SKIP() << "file names keep their case";
#endif
  std::string file = DriverName("key_a");
  std::string listed = row.listedInUpperCase ? DriverName("KEY_A") : file;
  sandbox_.AddDriver(file, Answering(row.answer), row.variant);
  Pin(listed);
  Library library(sandbox_.LibraryPath());
  EXPECT_EQ(Send(library, Request::kCheck), row.accepted ? 0 : 256);
  EXPECT_EQ(library.ErrorText(),
            row.accepted ? "" : listed + " format error\r\n");
  Log expected{"load"};
  // A driver without HardDllSupport has nothing to log for the challenge, but it is still loaded
  // and unloaded.
  if (row.variant != "key_test_nosupport") expected.push_back(kSupportEvent);
  if (row.accepted) expected.push_back(OperationEvent(Request::kCheck));
  expected.push_back("unload");
  Log events;
  for (const std::string& line : sandbox_.Log()) {
    // Drops the file name up to the first space, so the comparison does not depend on the letter
    // case the driver was loaded under.
    events.push_back(line.substr(line.find(' ') + 1));
  }
  EXPECT_EQ(events, expected);
}

INSTANTIATE_TEST_SUITE_P(Dispatch, DispatchHandshake,
                         testing::ValuesIn(kHandshakeCases), CaseName{});

}  // namespace
}  // namespace vorn::test
