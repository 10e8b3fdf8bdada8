// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "test_support.h"
#include "vorn_handshake_settings.h"

namespace vorn::test {
namespace {

// Parameter rows print as their names.
template <typename Row>
requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::string kNullIdText = "param of 1 unsigned long * pbuf == NULL\r\n";
const std::string kNoDriversText = "not find dlls.\r\n";
// No text compared through CopyText contains this byte, so it shows where the library stopped
// writing.
constexpr char kUntouched = 'Z';
// Must be larger than the capacities passed to CopyText, at most 40 here, as the library may write
// up to the capacity it is told.
constexpr std::size_t kHostBufferSize = 64;

// What GetLastErrStr left in a host buffer that held only kUntouched bytes.
struct Copy {
  std::string bytes;
  // Capacity going in; coming out, the bytes written with the terminator, or 0 when nothing was
  // copied.
  int size = 0;
};

Copy CopyText(const Library& library, int capacity) {
  Copy copy{std::string(kHostBufferSize, kUntouched), capacity};
  library.lastErrStr(copy.bytes.data(), &copy.size);
  return copy;
}

// The host buffer after a copy of `text` and its terminator.
std::string CopiedBytes(const std::string& text) {
  std::string bytes = text + '\0';
  // Text and terminator must fit in 64 bytes; beyond that the unsigned subtraction would wrap to a
  // huge count.
  return bytes + std::string(kHostBufferSize - bytes.size(), kUntouched);
}

int SizeQuery(const Library& library) {
  // Starts at a value no text can have, so a size left unwritten is noticed. A null buffer asks
  // for the stored length plus terminator, so an empty text gives 1.
  int size = -7;
  library.lastErrStr(nullptr, &size);
  return size;
}

// ManagerSupport with a buffer too small for any answer.
void OverflowSupport(const Library& library) {
  // The library is told 1 byte; it answers with size 0 and appends "output buffer overflow" to the
  // stored text, which is the effect the callers need.
  char answer[4] = {};
  int size = 1;
  library.support(1234, answer, &size);
  EXPECT_EQ(size, 0);
}

// The text after one more message, by the append rule of the buffer.
std::string WithMessage(const std::string& text, const std::string& message) {
  // Worked with the 22 characters of "output buffer overflow": after 4088 characters, 4110 + 2
  // exceeds 4096 and the message is dropped. After 4070, 4092 + 2 fits, but 4092 + 4 is not below
  // 4096, so the message goes in without its line end.
  const std::size_t length = text.size() + message.size();
  if (length + 2 > 4096) return text;
  return text + message + (length + 4 < 4096 ? "\r\n" : "");
}

// A working driver is present, so the empty log proves that the null check comes before any load.
TEST(Frame, NullIdBufferIsRefusedWithItsMessage) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"), {}, "key_test_full");
  Library library(sandbox.LibraryPath());
  EXPECT_EQ(library.getKeyId(nullptr, 0), VORN_RESULT_NULL_BUFFER);
  EXPECT_EQ(library.ErrorText(), "param of 1 unsigned long * pbuf == NULL\r\n");
  EXPECT_TRUE(sandbox.Log().empty()) << "no driver may be loaded";
}

// The text is the same single line after each request: a new request replaces the stored text, or
// the second check would find the line twice.
TEST(Frame, NoDriverFolderGivesNotFindDllsForEveryRequest) {
  Sandbox sandbox;
  sandbox.RemoveDriverFolder();
  Library library(sandbox.LibraryPath());
  vorn_id_word id[4] = {};
  unsigned char file[16] = {};
  EXPECT_EQ(library.getKeyId(id, 0), VORN_RESULT_NO_DRIVER);
  EXPECT_EQ(library.ErrorText(), "not find dlls.\r\n");
  EXPECT_EQ(library.checkKey(0), VORN_RESULT_NO_DRIVER);
  EXPECT_EQ(library.ErrorText(), "not find dlls.\r\n");
  EXPECT_EQ(library.readKey(file, 16, 0, 1), VORN_RESULT_NO_DRIVER);
  EXPECT_EQ(library.ErrorText(), "not find dlls.\r\n");
  EXPECT_EQ(library.writeKey(1, 2, 3, 4), VORN_RESULT_NO_DRIVER);
  EXPECT_EQ(library.ErrorText(), "not find dlls.\r\n");
}

TEST(Frame, DriverServesACheck) {
  Sandbox sandbox;
  sandbox.AddDriver(DriverName("key_a"), {}, "key_test_full");
  Library library(sandbox.LibraryPath());
  EXPECT_EQ(library.checkKey(5), 0) << library.ErrorText();
  const std::string name = DriverName("key_a");
  EXPECT_EQ(sandbox.Log(),
            (std::vector<std::string>{
                name + " load",
                name + " HardDllSupport " +
                    std::to_string(VORN_CHALLENGE_NUMBER) + " 300",
                name + " CheckHardKey 5", name + " unload"}));
}

TEST(Frame, TextIsEmptyRightAfterLoading) {
  Sandbox sandbox;
  Library library(sandbox.LibraryPath());
  EXPECT_EQ(SizeQuery(library), 1);
  Copy copy = CopyText(library, 1);
  EXPECT_EQ(copy.size, 1);
  EXPECT_EQ(copy.bytes, CopiedBytes(""));
  copy = CopyText(library, 30);
  EXPECT_EQ(copy.size, 1);
  EXPECT_EQ(copy.bytes, CopiedBytes(""));
  EXPECT_EQ(SizeQuery(library), 1);
}

// A copy of the stored "not find dlls.\r\n" (17 bytes with its terminator)
// with a given capacity: what the host gets, and what stays stored.
struct CapacityCase {
  std::string name;
  int capacity;
  bool copies;
  std::string copied;  // without the terminator the copy adds
  // A copy also cuts what the library keeps: capacity 5 hands out "not " and leaves just that
  // stored.
  std::string stored;
};

class TextCopy : public testing::TestWithParam<CapacityCase> {
 protected:
  void SetUp() override {
    sandbox_.RemoveDriverFolder();
    ASSERT_EQ(library_.checkKey(1), VORN_RESULT_NO_DRIVER);
    ASSERT_EQ(library_.ErrorText(), kNoDriversText);
  }

  Sandbox sandbox_;
  Library library_{sandbox_.LibraryPath()};
};

TEST_P(TextCopy, GivesTheHostAtMostItsCapacityAndCutsTheStoredText) {
  const CapacityCase& row = GetParam();
  Copy copy = CopyText(library_, row.capacity);
  if (row.copies) {
    EXPECT_EQ(copy.size, static_cast<int>(row.copied.size() + 1));
    EXPECT_EQ(copy.bytes, CopiedBytes(row.copied));
  } else {
    EXPECT_EQ(copy.size, 0);
    EXPECT_EQ(copy.bytes, std::string(kHostBufferSize, kUntouched))
        << "nothing may be written";
  }
  EXPECT_EQ(SizeQuery(library_), static_cast<int>(row.stored.size() + 1));
  EXPECT_EQ(library_.ErrorText(), row.stored);

  // A later message goes behind whatever is stored now.
  OverflowSupport(library_);
  // After capacity 5 this gives "not output buffer overflow" and a line end, with no break between
  // the two parts.
  EXPECT_EQ(library_.ErrorText(), row.stored + "output buffer overflow\r\n");
}

// The full text has 16 characters, so 17 is the smallest capacity that keeps it whole. Capacity 1
// has room for the terminator alone and empties the stored text; zero and negative capacities
// leave it as it was.
INSTANTIATE_TEST_SUITE_P(
    Frame, TextCopy,
    testing::Values(
        CapacityCase{"Zero", 0, false, "", kNoDriversText},
        CapacityCase{"MinusOne", -1, false, "", kNoDriversText},
        CapacityCase{"MostNegative", INT_MIN, false, "", kNoDriversText},
        CapacityCase{"One", 1, true, "", ""},
        CapacityCase{"Five", 5, true, "not ", "not "},
        CapacityCase{"OneShort", 16, true, "not find dlls.\r",
                     "not find dlls.\r"},
        CapacityCase{"Exact", 17, true, kNoDriversText, kNoDriversText},
        CapacityCase{"Larger", 40, true, kNoDriversText, kNoDriversText}),
    CaseName{});

// Ways the text can be filled before the calls under test.
struct TextBefore {
  std::string name;
  void (*make)(Sandbox& sandbox, const Library& library);
  std::string text;
};

// Drivers that each fail a check with the same text, so their order does
// not matter.
void FailingDrivers(Sandbox& sandbox, const Library& library, int count,
                    std::size_t textLength) {
  // Each driver adds textLength + 2 characters, and the search goes through all of them because
  // none succeeds.
  DriverBehaviour failing;
  failing.result = 7;
  failing.text = std::string(textLength, 'x');
  for (int i = 0; i < count; ++i) {
    sandbox.AddDriver(DriverName("key_" + std::to_string(i)), failing);
  }
  EXPECT_EQ(library.checkKey(1), 7);
}

std::string Repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

const TextBefore kTextsBefore[] = {
    {"Empty", [](Sandbox&, const Library&) {}, ""},
    {"NoDriverFolder",
     [](Sandbox& sandbox, const Library& library) {
       sandbox.RemoveDriverFolder();
       EXPECT_EQ(library.checkKey(1), VORN_RESULT_NO_DRIVER);
     },
     kNoDriversText},
    {"DriverFailed",
     [](Sandbox& sandbox, const Library& library) {
       DriverBehaviour failing;
       failing.result = 9;
       failing.text = "key says no";
       sandbox.AddDriver(DriverName("key_a"), failing);
       EXPECT_EQ(library.checkKey(1), 9);
     },
     "key says no\r\n"},
    {"DriverRefused",
     [](Sandbox& sandbox, const Library& library) {
       DriverBehaviour refused;
       refused.answer = "wrong";
       sandbox.AddDriver(DriverName("key_a"), refused);
       EXPECT_EQ(library.checkKey(1), VORN_RESULT_NO_DRIVER);
     },
     DriverName("key_a") + " format error\r\n"},
    {"CutByACopy",
     [](Sandbox&, const Library& library) {
       EXPECT_EQ(library.getKeyId(nullptr, 0), VORN_RESULT_NULL_BUFFER);
       // Capacity 6 leaves five characters and the terminator: the null-buffer message shrinks to
       // "param".
       EXPECT_EQ(CopyText(library, 6).size, 6);
     },
     "param"},
    // 4088 characters: no room left for another message.
    {"Full",
     [](Sandbox& sandbox, const Library& library) {
       FailingDrivers(sandbox, library, 4, 1020);
     },
     Repeated(std::string(1020, 'x') + "\r\n", 4)},
    // 4070 characters: room for one more message, not for its line end.
    {"NearlyFull",
     [](Sandbox& sandbox, const Library& library) {
       FailingDrivers(sandbox, library, 5, 812);
     },
     Repeated(std::string(812, 'x') + "\r\n", 5)},
};

class TextBeforeCall : public testing::TestWithParam<TextBefore> {
 protected:
  void SetUp() override {
    GetParam().make(sandbox_, library_);
    ASSERT_EQ(library_.ErrorText(), GetParam().text);
    // Drivers loaded by make have logged already; once cleared, the log shows just the calls under
    // test.
    sandbox_.ClearLog();
  }

  Sandbox sandbox_;
  Library library_{sandbox_.LibraryPath()};
};

// A null buffer replaces the earlier text, even a full one, rather than appending to it.
TEST_P(TextBeforeCall, NullIdBufferLeavesOnlyItsMessage) {
  EXPECT_EQ(library_.getKeyId(nullptr, 0), VORN_RESULT_NULL_BUFFER);
  EXPECT_EQ(library_.ErrorText(), kNullIdText);
  EXPECT_EQ(sandbox_.Log(), std::vector<std::string>{})
      << "no driver may be loaded";
  EXPECT_FALSE(fs::exists(sandbox_.RememberedPath()));
}

// A support call with enough room must keep the text; one without adds its message as far as the
// rule in WithMessage leaves room. A reset changes the text neither before nor after that.
TEST_P(TextBeforeCall, ResetAndSupportKeepIt) {
  const std::string& before = GetParam().text;
  EXPECT_EQ(library_.reset(), 1);
  EXPECT_EQ(library_.ErrorText(), before);

  char answer[1024] = {};
  int size = static_cast<int>(sizeof answer);
  library_.support(1234, answer, &size);
  EXPECT_GT(size, 1);
  EXPECT_EQ(library_.ErrorText(), before);

  OverflowSupport(library_);
  const std::string after = WithMessage(before, "output buffer overflow");
  EXPECT_EQ(library_.ErrorText(), after);
  EXPECT_EQ(library_.reset(), 1);
  EXPECT_EQ(library_.ErrorText(), after);
}

INSTANTIATE_TEST_SUITE_P(Frame, TextBeforeCall, testing::ValuesIn(kTextsBefore),
                         CaseName{});

}  // namespace
}  // namespace vorn::test
