// SPDX-License-Identifier: Apache-2.0
#include "soft_state.h"

#include <charconv>
#include <optional>

namespace key_soft {

namespace {

constexpr std::string_view kHeader = "VornSoftKey state 1";
constexpr std::string_view kHeaderStem = "VornSoftKey state ";
constexpr char kHexDigits[] = "0123456789abcdef";

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) return words;
    std::size_t end = line.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end;
  }
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text, int base) {
  Number value{};
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::optional<std::vector<unsigned char>> ParseHexBytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = HexValue(hex[i]);
    int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

void TrimZeros(std::vector<unsigned char>& bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
}

std::string Hex(std::uint32_t word) {
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, word >>= 4) {
    text[static_cast<std::size_t>(i)] = kHexDigits[word & 0xf];
  }
  return text;
}

// Collects the lines between header and "end"; the first problem wins.
class Reader {
 public:
  bool Line(int number, std::string_view line) {
    std::vector<std::string_view> words = Words(line);
    if (words.empty() || words[0].front() == '#') return true;
    prefix_ = "line " + std::to_string(number) + ": ";
    if (ended_) return Fail("text after the 'end' line");
    if (words[0] == "id") return Id(words);
    if (words[0] == "check") return Check(words);
    if (words[0] == "file") return File(words);
    if (words[0] == "end" && words.size() == 1) return ended_ = true;
    return Fail("unknown line '" + std::string(words[0]) + "'");
  }

  Parsed Finish() {
    if (!problem_.empty()) return Failed(problem_);
    if (!ended_) return Failed("no 'end' line: the file is truncated");
    if (!hasId_) return Failed("no 'id' line");
    if (!hasCheck_) return Failed("no 'check' line");
    for (int file = 0; file < kFileCount; ++file) {
      if (!hasFile_[static_cast<std::size_t>(file)]) {
        return Failed("no 'file " + std::to_string(file) + "' line");
      }
    }
    return Parsed{true, state_, {}};
  }

 private:
  static Parsed Failed(std::string problem) {
    return Parsed{false, {}, std::move(problem)};
  }

  bool Fail(const std::string& problem) {
    problem_ = prefix_ + problem;
    return false;
  }

  bool Id(const std::vector<std::string_view>& words) {
    if (hasId_) return Fail("a second 'id' line");
    if (words.size() != 3 && words.size() != 5) {
      return Fail("'id' needs two or four hex words");
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
      auto word = ParseNumber<std::uint32_t>(words[i], 16);
      if (!word || words[i].size() > 8) {
        return Fail("id word '" + std::string(words[i]) + "' is not hex");
      }
      state_.id.push_back(*word);
    }
    return hasId_ = true;
  }

  bool Check(const std::vector<std::string_view>& words) {
    if (hasCheck_) return Fail("a second 'check' line");
    auto code = words.size() == 2 ? ParseNumber<std::int32_t>(words[1], 10)
                                  : std::nullopt;
    if (!code) return Fail("'check' needs one decimal number");
    state_.check = *code;
    return hasCheck_ = true;
  }

  bool File(const std::vector<std::string_view>& words) {
    auto number =
        words.size() >= 2 ? ParseNumber<int>(words[1], 10) : std::nullopt;
    if (!number || *number < 0 || *number >= kFileCount || words.size() > 3) {
      return Fail("'file' needs a number 0-6 and hex bytes");
    }
    auto index = static_cast<std::size_t>(*number);
    if (hasFile_[index]) {
      return Fail("a second 'file " + std::to_string(*number) + "' line");
    }
    auto bytes = ParseHexBytes(words.size() == 3 ? words[2] : "");
    if (!bytes)
      return Fail("the bytes of file " + std::to_string(*number) +
                  " are not pairs of hex digits");
    if (bytes->size() > kFileSize) {
      return Fail("file " + std::to_string(*number) + " holds " +
                  std::to_string(bytes->size()) + " bytes, more than 1024");
    }
    TrimZeros(*bytes);
    state_.files[index] = std::move(*bytes);
    return hasFile_[index] = true;
  }

  KeyState state_;
  std::string prefix_;
  std::string problem_;
  bool ended_ = false;
  bool hasId_ = false;
  bool hasCheck_ = false;
  std::array<bool, kFileCount> hasFile_{};
};

std::string_view Chomp(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

Parsed HeaderProblem(std::string_view header) {
  Parsed parsed;
  if (header.substr(0, kHeaderStem.size()) == kHeaderStem) {
    parsed.problem = "line 1: version '" +
                     std::string(header.substr(kHeaderStem.size())) +
                     "' is not supported (this driver reads version 1)";
  } else {
    parsed.problem = "line 1: not a key_soft state (expected '" +
                     std::string(kHeader) + "')";
  }
  return parsed;
}

}  // namespace

KeyState DefaultState() {
  KeyState state;
  state.id = {0x564f524e, 0x4b455931};  // "VORN" "KEY1"
  for (int file = 0; file < kFileCount; ++file) {
    std::string text = "VornSoftKey file " + std::to_string(file);
    state.files[static_cast<std::size_t>(file)].assign(text.begin(),
                                                       text.end());
  }
  return state;
}

std::string FormatState(const KeyState& state) {
  std::string text = std::string(kHeader) + "\n";
  text +=
      "# id: two or four hex words; check: the code CheckHardKey returns;\n"
      "# file N: the bytes of key file N in hex, the rest of its 1024 bytes "
      "zero\n";
  text += "id";
  for (std::uint32_t word : state.id) text += " " + Hex(word);
  text += "\ncheck " + std::to_string(state.check) + "\n";
  for (int file = 0; file < kFileCount; ++file) {
    std::vector<unsigned char> bytes =
        state.files[static_cast<std::size_t>(file)];
    TrimZeros(bytes);
    text += "file " + std::to_string(file);
    if (!bytes.empty()) text += ' ';
    for (unsigned char byte : bytes) {
      text += kHexDigits[byte >> 4];
      text += kHexDigits[byte & 0xf];
    }
    text += '\n';
  }
  return text + "end\n";
}

Parsed ParseState(std::string_view text) {
  if (text.empty()) return Parsed{false, {}, "the file is empty"};
  std::size_t cut = text.find('\n');
  std::string_view header = Chomp(text.substr(0, cut));
  if (header != kHeader) return HeaderProblem(header);
  Reader reader;
  int number = 1;
  while (cut != std::string_view::npos) {
    text.remove_prefix(cut + 1);
    cut = text.find('\n');
    if (!reader.Line(++number, Chomp(text.substr(0, cut)))) break;
  }
  return reader.Finish();
}

}  // namespace key_soft
