// SPDX-License-Identifier: Apache-2.0
// Bad input on every export: null pointers where the contract allows them,
// capacities of 0 and below, out-of-range files and lengths, and extreme
// values that must reach the drivers unchanged. The host's buffers end at
// an inaccessible page, so a byte written or read past them faults.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <ostream>

#include "case_name.h"
#include "probes/guarded_buffer.h"
#include "test_support.h"

namespace vorn::test {
namespace {

using platform::GuardedBuffer;

// Defined above kStored because kStored is built from it while the program starts, and constants
// in one file are initialised from top to bottom.
const std::string kNullId = "param of 1 unsigned long * pbuf == NULL";
const std::string kStored = kNullId + "\r\n";  // 41 characters, 42 bytes
constexpr vorn_value kMin = std::numeric_limits<vorn_value>::min();
constexpr vorn_value kMax = std::numeric_limits<vorn_value>::max();

// Repeats unit until length characters are reached and cuts the last repeat, so Pattern("abc", 8)
// is "abcabcab". A length of 0 gives an empty string. The unit must not be empty, since its size
// is the divisor.
std::string Pattern(const std::string& unit, int length) {
  std::string bytes;
  for (int i = 0; i < length; ++i) {
    bytes += unit[static_cast<std::size_t>(i) % unit.size()];
  }
  return bytes;
}

class BadInput : public testing::Test {
 protected:
  // Each test starts with a driver that answers 0 and adds no text. Tests that need another answer
  // call SteerDriver again before their first request.
  BadInput() { SteerDriver(0); }

  // Only the result and the text vary. The bytes stay "abc" because the read tests expect that
  // unit repeated over the whole length they ask for.
  void SteerDriver(int result, const std::string& text = "") {
    DriverBehaviour behaviour;
    behaviour.result = result;
    behaviour.text = text;
    behaviour.bytes = "abc";
    behaviour.idWords = "11 22";
    sandbox_.AddDriver(DriverName("key_a"), behaviour);
  }
  // A text that no driver wrote: the null-buffer refusal.
  void StoreText() {
    // Gives a test a known, non-empty text, so that a later call can be seen to keep, cut, extend
    // or replace it. The ASSERT macros need a void function, and a failure here ends this helper
    // rather than the test that called it.
    ASSERT_EQ(library_.getKeyId(nullptr, 0), VORN_RESULT_NULL_BUFFER);
    ASSERT_EQ(library_.ErrorText(), kStored);
  }
  std::vector<std::string> DriverEvents(const std::string& operation) const {
    std::vector<std::string> events;
    for (const std::string& line : sandbox_.Log()) {
      // Searching backwards from position 0 can only match at the start of the line, so this is a
      // "starts with" test on the driver's name followed by the operation.
      if (line.rfind(DriverName("key_a") + " " + operation, 0) == 0) {
        events.push_back(line);
      }
    }
    return events;
  }

  // Must stay declared before library_, whose initialiser asks it for the path. Members are
  // destroyed in reverse order, so the sandbox also outlives the library object.
  Sandbox sandbox_;
  Library library_{sandbox_.LibraryPath()};
};

// With a null buffer the size is purely an output: whatever it held is overwritten with the bytes
// needed, terminator included. That makes 1 for an empty text and 42 for the stored one.
TEST_F(BadInput, SizeQueryIgnoresWhatTheSizeHeld) {
  for (int before : {0, -1, INT_MIN, INT_MAX}) {
    int size = before;
    library_.lastErrStr(nullptr, &size);
    EXPECT_EQ(size, 1) << "empty text, size held " << before;
  }
  StoreText();
  int size = INT_MIN;
  library_.lastErrStr(nullptr, &size);
  EXPECT_EQ(size, 42);
  EXPECT_EQ(library_.ErrorText(), kStored) << "a size query cuts nothing";
}

// One call with a buffer of bufferBytes and a claimed capacity. Each buffer is exactly as long as
// the expected copy, so a single byte too many lands on the inaccessible page.
struct CopyCase {
  std::string name;
  std::size_t bufferBytes;
  int capacity;
  int copied;          // errSize on return
  std::string stored;  // the library's text afterwards
};
void PrintTo(const CopyCase& row, std::ostream* out) { *out << row.name; }

class TextCopy : public BadInput,
                 public testing::WithParamInterface<CopyCase> {};

// The size goes in as the capacity and comes back as the bytes copied. A copy that does not fit
// also cuts the library's own text: capacity 6 yields "param" plus its terminator, and "param" is
// all the library holds afterwards.
TEST_P(TextCopy, CopiesWithinTheCapacityAndTheBuffer) {
  StoreText();
  GuardedBuffer buffer(GetParam().bufferBytes);
  int size = GetParam().capacity;
  library_.lastErrStr(buffer.Chars(), &size);
  EXPECT_EQ(size, GetParam().copied);
  const std::size_t copied = static_cast<std::size_t>(GetParam().copied);
  // With nothing copied the stored text is still the full 41 characters, so comparing it with the
  // buffer would make no sense.
  if (copied > 0) {
    // The terminator is added as a counted string because appending the literal "\0" would append
    // nothing.
    EXPECT_EQ(buffer.Text(copied), GetParam().stored + std::string(1, '\0'));
  }
  EXPECT_EQ(buffer.ChangedFrom(copied), "") << "bytes written outside the copy";
  EXPECT_EQ(library_.ErrorText(), GetParam().stored);
}

// Capacities of 0 and below copy nothing and leave the text whole, while capacity 1 has room for
// the terminator alone and so empties it. The INT_MAX row claims far more than the 42 bytes
// present, so the copy has to stop at the text's end and not fill up the claimed room.
INSTANTIATE_TEST_SUITE_P(
    Capacities, TextCopy,
    testing::Values(CopyCase{"Zero", 0, 0, 0, kStored},
                    CopyCase{"MinusOne", 0, -1, 0, kStored},
                    CopyCase{"IntMin", 0, INT_MIN, 0, kStored},
                    CopyCase{"One", 1, 1, 1, ""},
                    CopyCase{"Short", 6, 6, 6, "param"},
                    CopyCase{"Exact", 42, 42, 42, kStored},
                    CopyCase{"IntMaxIntoExactBuffer", 42, INT_MAX, 42,
                             kStored}),
    CaseName());

// Sizes are functions of need because the length of the answer is only known once the test has
// measured it.
struct SupportCase {
  std::string name;
  std::function<int(int need)> bufferBytes;
  std::function<int(int need)> capacity;
  bool answered;
};
void PrintTo(const SupportCase& row, std::ostream* out) { *out << row.name; }

class SupportAnswer : public BadInput,
                      public testing::WithParamInterface<SupportCase> {};

// Unlike the error text, a support answer is never cut: it arrives whole or not at all. A first
// call into a roomy buffer measures it, and the call under test is compared with that reference.
TEST_P(SupportAnswer, AnswersOnlyIntoRoomEnoughForIt) {
  char reference[300] = {};
  int need = sizeof reference;
  library_.support(77, reference, &need);
  // A refused call would leave 0 here, so this shows that 300 bytes were enough. It also keeps the
  // one-byte-short row apart from the zero row, as need - 1 is then at least 1.
  ASSERT_GT(need, 1);
  // Stored after the reference call, so that the text checked below reflects only the call under
  // test.
  StoreText();
  GuardedBuffer buffer(static_cast<std::size_t>(GetParam().bufferBytes(need)));
  int size = GetParam().capacity(need);
  library_.support(77, buffer.Chars(), &size);
  if (GetParam().answered) {
    EXPECT_EQ(size, need);
    EXPECT_EQ(buffer.Text(static_cast<std::size_t>(need)),
              std::string(reference, static_cast<std::size_t>(need)));
    EXPECT_EQ(buffer.ChangedFrom(static_cast<std::size_t>(need)), "");
    EXPECT_EQ(library_.ErrorText(), kStored);
  } else {
    EXPECT_EQ(size, 0);
    EXPECT_EQ(buffer.ChangedFrom(0), "") << "nothing may be written";
    // The refusal is appended to the text already there, whereas a refused getKeyId or readKey
    // replaces it.
    EXPECT_EQ(library_.ErrorText(), kStored + "output buffer overflow\r\n");
  }
}

int None(int) { return 0; }
int Need(int need) { return need; }
int OneShort(int need) { return need - 1; }

INSTANTIATE_TEST_SUITE_P(
    Capacities, SupportAnswer,
    testing::Values(
        SupportCase{"Zero", None, None, false},
        SupportCase{"MinusOne", None, [](int) { return -1; }, false},
        SupportCase{"IntMin", None, [](int) { return INT_MIN; }, false},
        SupportCase{"OneShort", OneShort, OneShort, false},
        SupportCase{"Exact", Need, Need, true},
        SupportCase{"IntMaxIntoExactBuffer", Need, [](int) { return INT_MAX; },
                    true}),
    CaseName());

// Pointers a host may well get wrong: without a size pointer nothing is
// read, written or reported; a null answer buffer holds nothing.
struct NullPointerCase {
  std::string name;
  // Receives the guarded buffer, which a row may ignore, and can make checks of its own on the
  // size it passes.
  std::function<void(Library&, char* buffer)> call;
  std::string addedText;  // to the stored text
};
void PrintTo(const NullPointerCase& row, std::ostream* out) {
  *out << row.name;
}

class NullPointers : public BadInput,
                     public testing::WithParamInterface<NullPointerCase> {};

// The buffer is checked even for rows that never pass it on. An empty addedText means the call
// must leave the stored text exactly as it was.
TEST_P(NullPointers, NeverFaultAndWriteNothingAnywhere) {
  StoreText();
  GuardedBuffer buffer(300);
  GetParam().call(library_, buffer.Chars());
  EXPECT_EQ(buffer.ChangedFrom(0), "") << "the host's buffer was written";
  EXPECT_EQ(library_.ErrorText(), kStored + GetParam().addedText);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, NullPointers,
    testing::Values(NullPointerCase{"TextWithoutSize",
                                    [](Library& library, char* buffer) {
                                      library.lastErrStr(buffer, nullptr);
                                    },
                                    ""},
                    NullPointerCase{"TextSizeQueryWithoutSize",
                                    [](Library& library, char*) {
                                      library.lastErrStr(nullptr, nullptr);
                                    },
                                    ""},
                    NullPointerCase{"SupportWithoutSize",
                                    [](Library& library, char* buffer) {
                                      library.support(77, buffer, nullptr);
                                    },
                                    ""},
                    NullPointerCase{"SupportWithoutEither",
                                    [](Library& library, char*) {
                                      library.support(77, nullptr, nullptr);
                                    },
                                    ""},
                    NullPointerCase{
                        "SupportIntoNoBuffer",
                        [](Library& library, char*) {
                          // A null buffer is no size query here, as it is for lastErrStr: it
                          // counts as too small whatever size is claimed, even 0. The four calls
                          // each append one line, which is why the expected text repeats the
                          // message four times.
                          for (int claimed : {300, INT_MAX, 0, -1}) {
                            int size = claimed;
                            library.support(77, nullptr, &size);
                            EXPECT_EQ(size, 0) << "claimed " << claimed;
                          }
                        },
                        "output buffer overflow\r\noutput buffer "
                        "overflow\r\noutput buffer overflow\r\noutput "
                        "buffer overflow\r\n"}),
    CaseName());

// The text equals a single refusal after every turn, so each call starts a new text instead of
// adding to the last one. The empty log shows that the refusal comes before any driver is
// involved.
TEST_F(BadInput, NullIdBufferIsRefusedWhateverTheParam) {
  for (vorn_value param : {vorn_value{0}, kMin, kMax}) {
    EXPECT_EQ(library_.getKeyId(nullptr, param), VORN_RESULT_NULL_BUFFER);
    EXPECT_EQ(library_.ErrorText(), kStored) << "param " << param;
  }
  EXPECT_EQ(sandbox_.Log(), std::vector<std::string>{}) << "no driver loaded";
}

// Arguments for one readKey call that must be refused, with the message expected without its line
// ending.
struct ReadArgumentCase {
  std::string name;
  bool nullBuffer;
  int length;
  int fileId;
  bool cachedFirst;  // file 3 is read into the cache before
  std::string message;
};
void PrintTo(const ReadArgumentCase& row, std::ostream* out) {
  *out << row.name;
}

class ReadArguments : public BadInput,
                      public testing::WithParamInterface<ReadArgumentCase> {};

TEST_P(ReadArguments, AreRefusedBeforeCacheAndDrivers) {
  if (GetParam().cachedFirst) {
    unsigned char file[8] = {};
    // Puts file 3 in the cache with a valid read, so the row can show that a cached file does not
    // let bad arguments through.
    ASSERT_EQ(library_.readKey(file, 8, 0, 3), 0) << library_.ErrorText();
  }
  StoreText();
  // Drops what the caching read logged; otherwise the empty log expected below would fail for the
  // rows that read first.
  sandbox_.ClearLog();
  // 1024 is the longest length readKey accepts, so the buffer has room for any valid request and a
  // stray write shows up as a changed byte.
  GuardedBuffer buffer(1024);
  unsigned char* target = GetParam().nullBuffer ? nullptr : buffer.Bytes();
  EXPECT_EQ(library_.readKey(target, GetParam().length, 0, GetParam().fileId),
            VORN_RESULT_BAD_PARAM);
  EXPECT_EQ(library_.ErrorText(), GetParam().message + "\r\n");
  EXPECT_EQ(buffer.ChangedFrom(0), "");
  EXPECT_EQ(sandbox_.Log(), std::vector<std::string>{}) << "no driver loaded";
}

const std::string kBadId = "param of 4 int fileId out of range";
const std::string kBadLength = "param of 2 int fileLength out of range";
const std::string kNullFile = "param of 1 unsigned char * fileBuffer == NULL";

// The rows sit just outside the accepted ranges, file ids 0 to 6 and lengths 0 to 1024, and at the
// extremes of int. A length of 0 is valid, yet a null buffer is still refused with it. When
// several arguments are wrong, the file id is the one named.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ReadArguments,
    testing::Values(
        ReadArgumentCase{"FileIdMinusOne", false, 8, -1, false, kBadId},
        ReadArgumentCase{"FileIdSeven", false, 8, 7, false, kBadId},
        ReadArgumentCase{"FileIdIntMin", false, 8, INT_MIN, false, kBadId},
        ReadArgumentCase{"FileIdIntMax", false, 8, INT_MAX, false, kBadId},
        ReadArgumentCase{"LengthMinusOne", false, -1, 3, false, kBadLength},
        ReadArgumentCase{"Length1025", false, 1025, 3, false, kBadLength},
        ReadArgumentCase{"LengthIntMin", false, INT_MIN, 3, false, kBadLength},
        ReadArgumentCase{"LengthIntMax", false, INT_MAX, 3, false, kBadLength},
        ReadArgumentCase{"LengthTooLongForCachedFile", false, 1025, 3, true,
                         kBadLength},
        ReadArgumentCase{"NullBuffer", true, 8, 3, false, kNullFile},
        ReadArgumentCase{"NullBufferZeroLength", true, 0, 3, false, kNullFile},
        ReadArgumentCase{"NullBufferForCachedFile", true, 8, 3, true,
                         kNullFile},
        ReadArgumentCase{"AllThreeWrongNamesTheFileId", true, -1, 7, false,
                         kBadId},
        ReadArgumentCase{"LengthAndIdWrongNamesTheFileId", false, INT_MAX,
                         INT_MIN, false, kBadId}),
    CaseName());

// Two reads of one file into buffers of exactly their lengths.
struct EdgeReadCase {
  std::string name;
  int fileId;
  int firstLength;   // a miss: the driver fills it and it is cached
  int secondLength;  // a hit: the slot as the first read left it
};
void PrintTo(const EdgeReadCase& row, std::ostream* out) { *out << row.name; }

class EdgeReads : public BadInput,
                  public testing::WithParamInterface<EdgeReadCase> {};

// The second read is served from the cache without a driver, even if it asks for more than the
// first one fetched. It then gets the bytes the first read left, followed by zeros.
TEST_P(EdgeReads, StayWithinBuffersOfExactlyTheLength) {
  const EdgeReadCase& row = GetParam();
  GuardedBuffer first(static_cast<std::size_t>(row.firstLength));
  ASSERT_EQ(library_.readKey(first.Bytes(), row.firstLength, 0, row.fileId), 0)
      << library_.ErrorText();
  EXPECT_EQ(first.Text(first.Size()), Pattern("abc", row.firstLength));
  EXPECT_EQ(first.ChangedFrom(first.Size()), "");
  // Cleared between the reads, so that an empty log at the end proves the second read was a hit.
  sandbox_.ClearLog();
  GuardedBuffer second(static_cast<std::size_t>(row.secondLength));
  EXPECT_EQ(library_.readKey(second.Bytes(), row.secondLength, 0, row.fileId),
            0);
  // For lengths 8 and 1024 this is "abcabcab", padded below with 1016 zeros. For 0 and 1024 it is
  // empty and the result is all zeros, because a read of length 0 is cached too.
  std::string expected =
      Pattern("abc", std::min(row.firstLength, row.secondLength));
  expected.resize(second.Size(), '\0');  // a fresh slot holds zeros
  EXPECT_EQ(second.Text(second.Size()), expected);
  EXPECT_EQ(second.ChangedFrom(second.Size()), "");
  EXPECT_EQ(sandbox_.Log(), std::vector<std::string>{}) << "a hit";
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, EdgeReads,
    testing::Values(EdgeReadCase{"Zero", 0, 0, 0},
                    EdgeReadCase{"Full", 6, 1024, 1024},
                    EdgeReadCase{"FullAfterShort", 5, 8, 1024},
                    EdgeReadCase{"ZeroThenFull", 4, 0, 1024}),
    CaseName());

// A request, the driver export it must end in, and the argument text expected in the log after
// that export's name.
struct PassCase {
  std::string name;
  std::function<int(Library&)> call;
  std::string operation;  // the driver export
  std::string logged;     // its arguments as the driver saw them
};
void PrintTo(const PassCase& row, std::ostream* out) { *out << row.name; }

// Puts a space before every value, so Args({0, -1}) gives " 0 -1" and can be joined directly to
// the operation's name.
std::string Args(std::initializer_list<long long> values) {
  std::string text;
  for (long long value : values) text += " " + std::to_string(value);
  return text;
}

class PassThrough : public BadInput,
                    public testing::WithParamInterface<PassCase> {};

// Comparing the whole list also checks that the driver was called exactly once for the request.
TEST_P(PassThrough, ValuesReachTheDriverUnchanged) {
  EXPECT_EQ(GetParam().call(library_), 0) << library_.ErrorText();
  EXPECT_EQ(DriverEvents(GetParam().operation),
            std::vector<std::string>{DriverName("key_a") + " " +
                                     GetParam().operation + GetParam().logged});
}

// Targets for the captureless lambdas in the table below. They live at namespace scope because
// those lambdas run later, inside the test, and fileBytes must hold at least the 16 bytes the rows
// ask for.
vorn_id_word idWords[2];
unsigned char fileBytes[16];

// The two write rows place different values in all four positions and then reverse them, so
// swapped or narrowed arguments would show in the log. Reads log the length, the param and the
// file id, but not the buffer.
INSTANTIATE_TEST_SUITE_P(
    Values, PassThrough,
    testing::Values(
        PassCase{"CheckMin", [](Library& l) { return l.checkKey(kMin); },
                 "CheckHardKey", Args({kMin})},
        PassCase{"CheckMax", [](Library& l) { return l.checkKey(kMax); },
                 "CheckHardKey", Args({kMax})},
        PassCase{"CheckMinusOne", [](Library& l) { return l.checkKey(-1); },
                 "CheckHardKey", Args({-1})},
        PassCase{"WriteExtremes",
                 [](Library& l) { return l.writeKey(kMin, kMax, -1, 0); },
                 "WriteHardKey", Args({kMin, kMax, -1, 0})},
        PassCase{"WriteExtremesReversed",
                 [](Library& l) { return l.writeKey(0, -1, kMax, kMin); },
                 "WriteHardKey", Args({0, -1, kMax, kMin})},
        PassCase{"IdParamMin",
                 [](Library& l) { return l.getKeyId(idWords, kMin); },
                 "GetHardKeyID", Args({kMin})},
        PassCase{"IdParamMax",
                 [](Library& l) { return l.getKeyId(idWords, kMax); },
                 "GetHardKeyID", Args({kMax})},
        PassCase{"ReadParamMin",
                 [](Library& l) { return l.readKey(fileBytes, 16, kMin, 4); },
                 "ReadHardKey", Args({16, kMin, 4})},
        PassCase{"ReadParamMax",
                 [](Library& l) { return l.readKey(fileBytes, 16, kMax, 6); },
                 "ReadHardKey", Args({16, kMax, 6})}),
    CaseName());

struct CodeCase {
  std::string name;
  int code;
};
void PrintTo(const CodeCase& row, std::ostream* out) { *out << row.name; }

class DriverCodes : public BadInput,
                    public testing::WithParamInterface<CodeCase> {};

// Whatever the driver returns, negative values included, must come back from all four requests.
// The text "coded" shows that the answer came from the driver, which matters for codes the library
// also uses itself.
TEST_P(DriverCodes, ReachTheHostUnchangedFromEveryRequest) {
  const int code = GetParam().code;
  SteerDriver(code, "coded");
  vorn_id_word id[2] = {};
  unsigned char file[8] = {};
  const std::vector<std::pair<std::string, std::function<int()>>> requests{
      {"check", [&] { return library_.checkKey(1); }},
      {"write", [&] { return library_.writeKey(1, 2, 3, 4); }},
      {"id", [&] { return library_.getKeyId(id, 1); }},
      {"read", [&] { return library_.readKey(file, 8, 0, 1); }}};
  for (const auto& [request, call] : requests) {
    EXPECT_EQ(call(), code) << request;
    // Seeing the line once after each request means the text is replaced per request and does not
    // pile up. The library supplies the line ending, as the driver's text has none.
    EXPECT_EQ(library_.ErrorText(), "coded\r\n") << request;
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, DriverCodes,
                         testing::Values(CodeCase{"IntMin", INT_MIN},
                                         CodeCase{"MinusOne", -1},
                                         CodeCase{"One", 1},
                                         CodeCase{"SameAsNoDriver", 256},
                                         CodeCase{"SameAsNullBuffer", 257},
                                         CodeCase{"SameAsBadParam", 258},
                                         CodeCase{"IntMax", INT_MAX}),
                         CaseName());

// Repeating the reset shows that it returns 1 even when nothing has happened since the previous
// one, and that the error text survives it.
TEST_F(BadInput, ResetReturnsOneEveryTimeAndKeepsTheText) {
  StoreText();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(library_.reset(), 1);
  EXPECT_EQ(library_.ErrorText(), kStored);
}

}  // namespace
}  // namespace vorn::test
