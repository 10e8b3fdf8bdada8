// SPDX-License-Identifier: Apache-2.0
#include "core/trace_switch.h"

#include <cctype>

namespace vorn::trace {

namespace {

std::string_view Trimmed(std::string_view text) {
  const char* space = " \t\r\n";
  std::size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The casts matter: std::tolower is undefined for a negative char.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<std::uint64_t> ParseSize(std::string_view text) {
  std::uint64_t number = 0;
  std::size_t at = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
       ++at) {
    // The bound is 16777215, so one more digit gives at most 167772159, and even the shift by 30
    // for G stays within 64 bits.
    if (number > (UINT64_MAX >> 40)) return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  if (at == 0) return std::nullopt;
  std::string_view unit = text.substr(at);
  if (unit.empty()) return number;
  if (unit.size() != 1) return std::nullopt;
  switch (std::toupper(static_cast<unsigned char>(unit[0]))) {
    case 'K':
      return number << 10;
    case 'M':
      return number << 20;
    case 'G':
      return number << 30;
    default:
      return std::nullopt;
  }
}

void ApplyOption(std::string_view option, TraceSwitch& result) {
  option = Trimmed(option);
  if (option.empty()) return;
  constexpr std::string_view kMax = "max=";
  constexpr std::string_view kTexts = "texts=";
  // Option names are case-sensitive, but on and off are not. Any other value falls through to the
  // complaint below.
  if (option.substr(0, kTexts.size()) == kTexts) {
    std::string_view value = option.substr(kTexts.size());
    if (EqualsIgnoringCase(value, "on") || EqualsIgnoringCase(value, "off")) {
      result.driverTexts = EqualsIgnoringCase(value, "on");
      return;
    }
  }
  // An unknown option and an unreadable size both end as nullopt, so one branch reports them.
  // max=512 is reported too, being below 1024.
  auto size = option.substr(0, kMax.size()) == kMax
                  ? ParseSize(option.substr(kMax.size()))
                  : std::nullopt;
  if (size && *size >= kSmallestMaxBytes) {
    result.maxBytes = *size;
  } else {
    result.problem += (result.problem.empty() ? "" : "; ") +
                      std::string("ignored option \"") + std::string(option) +
                      "\" (max=N with K, M or G, at least 1K; texts=on or off)";
  }
}

}  // namespace

TraceSwitch ParseSwitch(std::string_view value) {
  TraceSwitch result;
  value = Trimmed(value);
  if (value.empty() || EqualsIgnoringCase(value, "off")) return result;
  std::size_t cut = value.find(';');
  result.path = std::string(Trimmed(value.substr(0, cut)));
  while (cut != std::string_view::npos) {
    std::size_t next = value.find(';', cut + 1);
    // For the last option `next` is npos; the count is then larger than what is left, and substr
    // stops at the end.
    ApplyOption(value.substr(cut + 1, next - cut - 1), result);
    cut = next;
  }
  if (EqualsIgnoringCase(result.path, "debug")) {
    result.path.clear();
    result.sink = Sink::kDebugChannel;
    return result;
  }
  if (result.path.empty()) {
    // This replaces any option complaints, and the sink stays kOff.
    result.problem = "no file before \";\"";
    return result;
  }
  result.sink = Sink::kFile;
  return result;
}

TraceSwitch ChooseSwitch(const std::optional<std::string>& variable,
                         const std::optional<std::string>& fileBytes) {
  // A variable of blanks counts as unset, but "off" is a value and keeps the file from being used.
  if (variable && !Trimmed(*variable).empty()) {
    TraceSwitch result = ParseSwitch(*variable);
    result.source = std::string("environment variable ") + kSwitchVariable;
    return result;
  }
  if (fileBytes) {
    std::string_view bytes(*fileBytes);
    // Without a newline the whole text is the value; a '\r' before it is trimmed by ParseSwitch.
    TraceSwitch result = ParseSwitch(bytes.substr(0, bytes.find('\n')));
    result.source = std::string(kSwitchFileName) + " beside the library";
    return result;
  }
  return {};
}

}  // namespace vorn::trace
