// SPDX-License-Identifier: Apache-2.0
#include "core/trace_line.h"

#include <cstdio>

namespace vorn::trace {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// '=' is left out although it is printable, because ParseLine takes a bare one as the end of a
// key.
bool IsPlain(unsigned char c) {
  return c > ' ' && c < 0x7f && c != '"' && c != '\\' && c != '=';
}

std::string Quoted(std::string_view value) {
  // An empty value counts as not plain and comes out as two quotes.
  bool plain = !value.empty();
  for (char c : value) plain = plain && IsPlain(static_cast<unsigned char>(c));
  if (plain) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= ' ' && byte < 0x7f) {
      out += c;
    } else {
      out += "\\x";
      // High half first: byte 0xe9 gives digits 14 and 9, so \xe9.
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out + "\"";
}

// Takes lower-case letters only, the ones kHex can produce; -1 marks anything else.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A quoted value from `at` (on the opening quote); advances past it.
std::optional<std::string> Unquoted(std::string_view line, std::size_t& at) {
  std::string out;
  for (++at; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      ++at;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++at >= line.size()) return std::nullopt;
    if (line[at] != 'x') {
      out += line[at];
      continue;
    }
    // `at` is on the x, so the digits lie at at + 1 and at + 2; a line torn inside the escape ends
    // here.
    if (at + 2 >= line.size()) return std::nullopt;
    int high = HexDigit(line[at + 1]);
    int low = HexDigit(line[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    at += 2;
  }
  return std::nullopt;
}

std::optional<std::string> Token(std::string_view line, std::size_t& at) {
  if (at < line.size() && line[at] == '"') return Unquoted(line, at);
  std::size_t end = line.find(' ', at);
  if (end == std::string_view::npos) end = line.size();
  std::string token(line.substr(at, end - at));
  at = end;
  return token;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  // Counting from 0000-03-01 puts the leap day last in its year, so the month formula needs no
  // leap case.
  days += 719468;
  // 400 years have 146097 days. The adjustment rounds the division down for negative counts: -1
  // gives era -1, not 0.
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  std::int64_t dayOfEra = days - era * 146097;
  std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months from March, 0 to 11. For 1970-01-01 dayOfYear is 306 and shifted is 10, giving day 1,
  // month 1 and the year after the March-based 1969.
  std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::string UtcTime(std::int64_t epochMilliseconds) {
  std::int64_t days = epochMilliseconds / 86400000;
  std::int64_t inDay = epochMilliseconds % 86400000;
  // Division rounds toward zero, so a time before 1970 is moved back a day: -1 ms becomes day -1
  // with 86399999 ms, printed as 1969-12-31T23:59:59.999Z.
  if (inDay < 0) {
    inDay += 86400000;
    --days;
  }
  int year = 0, month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year,
                month, day, static_cast<int>(inDay / 3600000),
                static_cast<int>(inDay / 60000 % 60),
                static_cast<int>(inDay / 1000 % 60),
                static_cast<int>(inDay % 1000));
  return text;
}

LineBuilder::LineBuilder(std::int64_t epochMilliseconds,
                         std::uint32_t processId, std::uint32_t threadId,
                         std::string_view event)
    : text_(UtcTime(epochMilliseconds)) {
  Add("pid", static_cast<long long>(processId));
  Add("tid", static_cast<long long>(threadId));
  text_ += ' ';
  text_ += Quoted(event);
}

// The key goes in as it is, so it must hold no space, quote or '='.
LineBuilder& LineBuilder::Add(std::string_view key, std::string_view value) {
  text_ += ' ';
  text_ += key;
  text_ += '=';
  text_ += Quoted(value);
  return *this;
}

LineBuilder& LineBuilder::Add(std::string_view key, long long value) {
  return Add(key, std::to_string(value));
}

LineBuilder& LineBuilder::AddMilliseconds(std::string_view key,
                                          std::int64_t nanoseconds) {
  char text[32];
  // Digits below a microsecond are dropped, not rounded: 1234999 ns gives 1.234.
  std::snprintf(text, sizeof text, "%lld.%03lld",
                static_cast<long long>(nanoseconds / 1000000),
                static_cast<long long>(nanoseconds / 1000 % 1000));
  return Add(key, text);
}

// With a repeated key the first one wins.
std::string ParsedLine::Field(std::string_view key) const {
  for (const auto& [name, value] : fields) {
    if (name == key) return value;
  }
  return {};
}

std::optional<ParsedLine> ParseLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ParsedLine parsed;
  std::size_t at = line.find(' ');
  // A line without a space fails here too, since npos is not 24, before line[23] is read.
  if (at != 24 || line[23] != 'Z') return std::nullopt;
  parsed.time = std::string(line.substr(0, at));
  while (at < line.size()) {
    // Only a quoted token can stop short of a space, as in "a"b.
    if (line[at] != ' ') return std::nullopt;
    ++at;
    // The first of these decides: '=' ends a key, while a space, a quote or the line's end means
    // the event. A quoted event may therefore hold '='.
    std::size_t equals = line.find_first_of("= \"", at);
    if (equals == std::string_view::npos || line[equals] != '=') {
      auto event = Token(line, at);
      if (!event || !parsed.event.empty()) return std::nullopt;
      parsed.event = *event;
      continue;
    }
    std::string key(line.substr(at, equals - at));
    at = equals + 1;
    auto value = Token(line, at);
    if (key.empty() || !value) return std::nullopt;
    parsed.fields.emplace_back(std::move(key), std::move(*value));
  }
  if (parsed.event.empty() || parsed.Field("pid").empty() ||
      parsed.Field("tid").empty()) {
    return std::nullopt;
  }
  return parsed;
}

}  // namespace vorn::trace
