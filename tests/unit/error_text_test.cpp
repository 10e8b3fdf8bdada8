// SPDX-License-Identifier: Apache-2.0
#include "core/error_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "case_name.h"

namespace vorn {
namespace {

std::string Text(const ErrorTextBuffer& text) { return text.bytes.data(); }

// The length includes the line end, so with lineEnd it must be at least 2 or the subtraction wraps
// round. The copy writes no terminator; the zero behind the text is one the fresh buffer already
// holds.
ErrorTextBuffer WithText(std::size_t length, bool lineEnd = false) {
  ErrorTextBuffer text;
  std::string body(length - (lineEnd ? 2 : 0), 'a');
  if (lineEnd) body += "\r\n";
  std::copy(body.begin(), body.end(), text.bytes.begin());
  return text;
}

struct AppendCase {
  const char* name;
  std::size_t before;
  std::string message;
  std::string expectedTail;  // what the text ends with afterwards
  std::size_t expectedLength;
};

class AppendRule : public testing::TestWithParam<AppendCase> {};

TEST_P(AppendRule, KeepsDropsOrJoinsAtTheBoundaries) {
  const AppendCase& c = GetParam();
  ErrorTextBuffer text = c.before ? WithText(c.before) : ErrorTextBuffer{};
  AppendErrorText(text, c.message);
  std::string after = Text(text);
  EXPECT_EQ(after.size(), c.expectedLength);
  ASSERT_GE(after.size(), c.expectedTail.size());
  EXPECT_EQ(after.substr(after.size() - c.expectedTail.size()), c.expectedTail);
  EXPECT_EQ(text.bytes.back(), '\0');
}

// A message is kept while the old and new lengths add up to at most 4094, and gets its line end
// only up to 4091. So 4090 + 5 = 4095 is dropped, 4089 + 5 = 4094 and 4085 + 7 = 4092 go in bare,
// and 4084 + 7 = 4091 grows to 4093 with its line end.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, AppendRule,
    testing::Values(
        AppendCase{"FirstMessageGetsLineEnd", 0, "not find dlls.",
                   "not find dlls.\r\n", 16},
        AppendCase{"DroppedWhenOverFull", 4090, "bbbbb", "a", 4090},
        AppendCase{"FitsExactlyWithoutLineEnd", 4089, "bbbbb", "abbbbb", 4094},
        AppendCase{"KeptWithoutLineEnd", 4085, "bbbbbbb", "abbbbbbb", 4092},
        AppendCase{"LastLineEndStillFits", 4084, "bbbbbbb", "bbbbbbb\r\n",
                   4093},
        AppendCase{"JoinedDirectly", 4092, "b", "ab", 4093},
        AppendCase{"EmptyMessageAddsNothing", 10, "", "a", 10}),
    test::CaseName());

TEST(AppendRule, MessagesFollowEachOtherWithLineEnds) {
  ErrorTextBuffer text;
  AppendErrorText(text, "first");
  AppendErrorText(text, "second");
  EXPECT_EQ(Text(text), "first\r\nsecond\r\n");
  ClearErrorText(text);
  EXPECT_EQ(Text(text), "");
  // A cleared text leaves no byte of the old one behind its terminator.
  EXPECT_EQ(std::count(text.bytes.begin(), text.bytes.end(), '\0'),
            static_cast<std::ptrdiff_t>(text.bytes.size()));
  AppendErrorText(text, "x");
  EXPECT_EQ(Text(text), "x\r\n");
}

TEST(AppendRule, TakesAMessageOnlyUpToItsTerminator) {
  ErrorTextBuffer text;
  // The explicit length of 5 carries the zero and "cd" into the call; without it the view would
  // already end at "ab".
  AppendErrorText(text, std::string_view("ab\0cd", 5));
  EXPECT_EQ(Text(text), "ab\r\n");
}

struct CopyCase {
  const char* name;
  std::string stored;
  int capacity;  // -1 asks for the size
  std::string expectedCopy;
  int expectedSize;
  std::string expectedStoredAfter;
};

class GetLastErrStrCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(GetLastErrStrCopy, CopiesCutsOrReportsTheSize) {
  const CopyCase& c = GetParam();
  ErrorTextBuffer text;
  std::copy(c.stored.begin(), c.stored.end(), text.bytes.begin());
  std::string buffer(64, '#');
  // The size goes both ways: the buffer's capacity on the way in, the byte count with the
  // terminator on the way out.
  int size = c.capacity;
  CopyErrorText(text, c.capacity == -1 ? nullptr : buffer.data(), &size);
  EXPECT_EQ(size, c.expectedSize);
  if (c.capacity == -1) {
    EXPECT_EQ(buffer, std::string(64, '#')) << "a size query copies nothing";
  } else {
    std::size_t copied = c.expectedCopy.size();
    EXPECT_EQ(buffer.substr(0, copied), c.expectedCopy);
    EXPECT_EQ(buffer.substr(copied), std::string(64 - copied, '#'))
        << "bytes past the copy are untouched";
  }
  EXPECT_EQ(Text(text), c.expectedStoredAfter);
}

using namespace std::string_literals;
// The s suffix keeps the final zero in expectedCopy, so the terminator is compared as a copied
// byte. With capacity 5, the 16 stored characters give "0123" and a zero, and the stored text
// itself shrinks to "0123".
INSTANTIATE_TEST_SUITE_P(
    Cases, GetLastErrStrCopy,
    testing::Values(
        CopyCase{"SizeQueryOfEmpty", "", -1, "", 1, ""},
        CopyCase{"CapacityOneOfEmpty", "", 1, "\0"s, 1, ""},
        CopyCase{"SizeQuery", "not find dlls.\r\n", -1, "", 17,
                 "not find dlls.\r\n"},
        CopyCase{"CutToCapacity", "0123456789abcdef", 5, "0123\0"s, 5, "0123"},
        CopyCase{"CapacityOneEmptiesTheText", "abc", 1, "\0"s, 1, ""},
        CopyCase{"LargerCapacityCopiesExactly", "abc", 40, "abc\0"s, 4, "abc"},
        CopyCase{"ExactCapacity", "abc", 4, "abc\0"s, 4, "abc"},
        CopyCase{"ZeroCapacityTouchesNothing", "abc", 0, "", 0, "abc"},
        CopyCase{"NegativeCapacityTouchesNothing", "abc", -5, "", 0, "abc"}),
    test::CaseName());

TEST(GetLastErrStrCopy, ACutTextKeepsGrowingBehindTheCut) {
  ErrorTextBuffer text;
  AppendErrorText(text, "0123456789abcd");  // 16 with its line end
  char buffer[5];
  int size = 5;
  CopyErrorText(text, buffer, &size);
  int query = 0;
  CopyErrorText(text, nullptr, &query);
  // The query sees the text after the cut: four characters and the terminator, not the original
  // 16.
  EXPECT_EQ(query, 5);
  AppendErrorText(text, "next");
  EXPECT_EQ(Text(text), "0123next\r\n");
}

TEST(GetLastErrStrCopy, ForcesTheLastByteToZero) {
  ErrorTextBuffer text;
  // With no zero in the buffer, the text has an end only once the last byte is overwritten: 4095
  // characters and the terminator make 4096.
  text.bytes.fill('z');
  int size = 0;
  CopyErrorText(text, nullptr, &size);
  EXPECT_EQ(size, 4096);
}

}  // namespace
}  // namespace vorn
