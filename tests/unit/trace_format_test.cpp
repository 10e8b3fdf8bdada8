// SPDX-License-Identifier: Apache-2.0
// The trace's pure parts: the switch's value and the shape of a line.
#include <gtest/gtest.h>

#include "case_name.h"
#include "core/trace_line.h"
#include "core/trace_switch.h"

namespace vorn::trace {
namespace {

using test::CaseName;

// One row holds a switch text and all that ParseSwitch should make of it. driverTexts comes last
// with a default, so rows that are not about it can leave it out.
struct SwitchCase {
  std::string name;
  std::string value;
  Sink sink;
  std::string path;
  std::uint64_t maxBytes;
  bool problem;
  bool driverTexts = false;
};

// GoogleTest finds this overload through the argument's namespace and shows a failing row by its
// name instead of dumping its bytes.
void PrintTo(const SwitchCase& row, std::ostream* out) { *out << row.name; }

// Units count in powers of 1024, so 4M is 4194304 and 64k is 65536, in either case of letter. A
// bad option sets the problem but keeps the path, and a bad max falls back to kDefaultMaxBytes, so
// a typing error does not switch the trace off. Without a path the sink stays off, though the max
// is still read.
const SwitchCase kSwitches[] = {
    {"Empty", "", Sink::kOff, "", kDefaultMaxBytes, false},
    {"Blank", "  \r\n", Sink::kOff, "", kDefaultMaxBytes, false},
    {"Off", "OFF", Sink::kOff, "", kDefaultMaxBytes, false},
    {"Debug", "debug", Sink::kDebugChannel, "", kDefaultMaxBytes, false},
    {"DebugAnyCase", " Debug\r", Sink::kDebugChannel, "", kDefaultMaxBytes,
     false},
    {"Path", "C:\\logs\\vorn trace.log", Sink::kFile,
     "C:\\logs\\vorn trace.log", kDefaultMaxBytes, false},
    {"PathWithCarriageReturn", "/var/log/v.log\r", Sink::kFile,
     "/var/log/v.log", kDefaultMaxBytes, false},
    {"MaxInMegabytes", "v.log;max=4M", Sink::kFile, "v.log", 4u << 20, false},
    {"MaxInKilobytesLowerCase", "v.log; max=64k ", Sink::kFile, "v.log",
     64u << 10, false},
    {"MaxInBytes", "v.log;max=5000", Sink::kFile, "v.log", 5000, false},
    {"MaxInGigabytes", "v.log;max=1G", Sink::kFile, "v.log", 1u << 30, false},
    {"MaxTooSmall", "v.log;max=10", Sink::kFile, "v.log", kDefaultMaxBytes,
     true},
    {"MaxNotANumber", "v.log;max=lots", Sink::kFile, "v.log", kDefaultMaxBytes,
     true},
    {"MaxWithTwoUnits", "v.log;max=4MB", Sink::kFile, "v.log", kDefaultMaxBytes,
     true},
    {"MaxOverflowing", "v.log;max=99999999999999999999G", Sink::kFile, "v.log",
     kDefaultMaxBytes, true},
    {"UnknownOption", "v.log;level=9", Sink::kFile, "v.log", kDefaultMaxBytes,
     true},
    {"NoPath", ";max=4M", Sink::kOff, "", 4u << 20, true},
    {"DriverTextsOn", "v.log;texts=on", Sink::kFile, "v.log", kDefaultMaxBytes,
     false, true},
    {"DriverTextsOnInCapitalsWithMax", "v.log;max=2K; texts=ON", Sink::kFile,
     "v.log", 2u << 10, false, true},
    {"DriverTextsOff", "v.log;texts=off", Sink::kFile, "v.log",
     kDefaultMaxBytes, false, false},
    {"DriverTextsNeitherOnNorOff", "v.log;texts=yes", Sink::kFile, "v.log",
     kDefaultMaxBytes, true, false},
    {"DebugWithDriverTexts", "debug;texts=on", Sink::kDebugChannel, "",
     kDefaultMaxBytes, false, true},
};

class SwitchValue : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchValue, Parses) {
  const SwitchCase& row = GetParam();
  TraceSwitch parsed = ParseSwitch(row.value);
  EXPECT_EQ(parsed.sink, row.sink);
  EXPECT_EQ(parsed.path, row.path);
  EXPECT_EQ(parsed.maxBytes, row.maxBytes);
  // Only whether there is a problem is compared, so its wording may change freely; the text is
  // printed when the row fails.
  EXPECT_EQ(!parsed.problem.empty(), row.problem) << parsed.problem;
  EXPECT_EQ(parsed.driverTexts, row.driverTexts);
}

INSTANTIATE_TEST_SUITE_P(Values, SwitchValue, testing::ValuesIn(kSwitches),
                         CaseName());

TEST(SwitchSource, TheVariableWinsOverTheFile) {
  // The variable's value is the first argument and the file's content the second. The source has
  // to name the one that was used.
  TraceSwitch chosen = ChooseSwitch("a.log", "b.log\n");
  EXPECT_EQ(chosen.path, "a.log");
  EXPECT_NE(chosen.source.find("VORN_TRACE"), std::string::npos);
}

TEST(SwitchSource, AnEmptyVariableLeavesTheFile) {
  // An empty variable counts the same as an unset one. Of the file only the first line is read,
  // without its carriage return, and 2K becomes 2048.
  TraceSwitch chosen = ChooseSwitch("", "b.log;max=2K\r\nsecond line\n");
  EXPECT_EQ(chosen.path, "b.log");
  EXPECT_EQ(chosen.maxBytes, 2048u);
  EXPECT_NE(chosen.source.find("vorntrace.cfg"), std::string::npos);
}

TEST(SwitchSource, NeitherIsOff) {
  EXPECT_EQ(ChooseSwitch(std::nullopt, std::nullopt).sink, Sink::kOff);
}

struct TimeCase {
  std::string name;
  std::int64_t epochMilliseconds;
  std::string text;
};

void PrintTo(const TimeCase& row, std::ostream* out) { *out << row.name; }

// LeapDay lies in a century year that does have a 29 February, and EndOfAYear is one millisecond
// before the next year. BeforeTheEpoch needs division that rounds down: -1 is second -1 plus 999
// milliseconds, where rounding toward zero would give second 0 and -1 milliseconds.
const TimeCase kTimes[] = {
    {"Epoch", 0, "1970-01-01T00:00:00.000Z"},
    {"LeapDay", 951782400123, "2000-02-29T00:00:00.123Z"},
    {"EndOfAYear", 1767225599999, "2025-12-31T23:59:59.999Z"},
    {"BeforeTheEpoch", -1, "1969-12-31T23:59:59.999Z"},
};

class UtcTimes : public testing::TestWithParam<TimeCase> {};

TEST_P(UtcTimes, Format) {
  EXPECT_EQ(UtcTime(GetParam().epochMilliseconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Times, UtcTimes, testing::ValuesIn(kTimes),
                         CaseName());

TEST(TraceLine, ReadsBackEveryValueItWrote) {
  // Holds what could break a line of name=value pairs: quotes, a backslash, a line end, an equals
  // sign, a control byte and a byte above ASCII.
  const std::string odd = std::string("a \"quoted\" \\ path\r\n=\x01\xff");
  LineBuilder line(0, 12, 34, "load");
  line.Add("driver", "key_a.dll").Add("reason", odd).Add("empty", "");
  // The count goes in as nanoseconds and comes out as milliseconds with three decimals, cut and
  // not rounded: 2345678 is 2.345678 ms and reads back as 2.345, not 2.346.
  line.Add("result", -7).AddMilliseconds("ms", 2345678);
  const std::string text = line.Finish();
  ASSERT_EQ(text.back(), '\n');
  // The line feed inside the odd value must have been escaped, or the first one found would not be
  // the last character.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line only";
  for (char c : text.substr(0, text.size() - 1)) {
    // Both halves are needed because char may be signed or not: a raw 0xff is either negative and
    // fails the first, or 255 and fails the second.
    EXPECT_TRUE(c >= ' ' && c < 0x7f) << "not plain ASCII: " << int(c);
  }
  auto parsed = ParseLine(text.substr(0, text.size() - 1));
  // Stops the test here, since the lines below dereference the result.
  ASSERT_TRUE(parsed) << text;
  EXPECT_EQ(parsed->time, "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(parsed->event, "load");
  EXPECT_EQ(parsed->Field("pid"), "12");
  EXPECT_EQ(parsed->Field("tid"), "34");
  EXPECT_EQ(parsed->Field("driver"), "key_a.dll");
  EXPECT_EQ(parsed->Field("reason"), odd);
  EXPECT_EQ(parsed->Field("empty"), "");
  EXPECT_EQ(parsed->Field("result"), "-7");
  EXPECT_EQ(parsed->Field("ms"), "2.345");
}

struct TornCase {
  std::string name;
  std::string line;
};

void PrintTo(const TornCase& row, std::ostream* out) { *out << row.name; }

// Each row is a line as a broken write could leave it. In TwoJoined the line end between two
// records is lost, so the second time runs straight on from result=0. In BadEscape the z after \x
// is no hex digit. ParseLine must refuse the whole line rather than hand back the fields it could
// read.
const TornCase kTorn[] = {
    {"Empty", ""},
    {"CutInTheTime", "2026-12-25T08:52"},
    {"CutInAQuote", "2026-12-25T08:52:50.123Z pid=1 tid=2 load reason=\"abc"},
    {"NoEvent", "2026-12-25T08:52:50.123Z pid=1 tid=2"},
    {"NoThread", "2026-12-25T08:52:50.123Z pid=1 load"},
    {"TwoJoined",
     "2026-12-25T08:52:50.123Z pid=1 tid=2 done result=0"
     "2026-12-25T08:52:50.124Z pid=1 tid=2 call export=X"},
    {"BadEscape", "2026-12-25T08:52:50.123Z pid=1 tid=2 load reason=\"\\xz1\""},
};

class TornLine : public testing::TestWithParam<TornCase> {};

TEST_P(TornLine, IsRefused) { EXPECT_FALSE(ParseLine(GetParam().line)); }

INSTANTIATE_TEST_SUITE_P(Lines, TornLine, testing::ValuesIn(kTorn), CaseName());

}  // namespace
}  // namespace vorn::trace
