// SPDX-License-Identifier: Apache-2.0
#include "tools_helpers.h"

namespace vorn::test {

fs::path BuiltKeySoft() {
  return BuildBin() / "vorndll" / DriverName("key_soft");
}

fs::path BuiltVornkey() {
#ifdef _WIN32
  return BuildBin() / "vornkey.exe";
#else
  return BuildBin() / "vornkey";
#endif
}

fs::path AddKeySoft(const Sandbox& sandbox, const std::string& listedName) {
  fs::path target = sandbox.DriverDir() / listedName;
  fs::copy_file(BuiltKeySoft(), target, fs::copy_options::overwrite_existing);
  return target;
}

fs::path StatePath(const Sandbox& sandbox) {
  return sandbox.DriverDir() / "key_soft.state";
}

std::string HexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

std::vector<std::string> DefaultStateLines() {
  std::vector<std::string> lines = {
      "VornSoftKey state 1",
      "# id: two or four hex words; check: the code CheckHardKey returns;",
      "# file N: the bytes of key file N in hex, the rest of its 1024 bytes "
      "zero",
      "id 564f524e 4b455931", "check 0"};
  for (int file = 0; file < 7; ++file) {
    lines.push_back("file " + std::to_string(file) + " " +
                    HexOf("VornSoftKey file " + std::to_string(file)));
  }
  lines.push_back("end");
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string DefaultFile(int file) {
  std::string bytes = "VornSoftKey file " + std::to_string(file);
  bytes.resize(1024, '\0');
  return bytes;
}

std::vector<std::string> StrayFiles(const Sandbox& sandbox) {
  std::vector<std::string> stray;
  for (const auto& entry : fs::directory_iterator(sandbox.DriverDir())) {
    std::string name = entry.path().filename().string();
    bool driver =
        name.size() > DriverSuffix().size() &&
        name.substr(name.size() - DriverSuffix().size()) == DriverSuffix();
    if (!driver && name != "key_soft.state") stray.push_back(name);
  }
  return stray;
}

std::optional<std::string> Between(const std::string& text,
                                   const std::string& before,
                                   const std::string& after) {
  if (text.size() < before.size() + after.size() ||
      text.compare(0, before.size(), before) != 0 ||
      text.compare(text.size() - after.size(), after.size(), after) != 0) {
    return std::nullopt;
  }
  return text.substr(before.size(), text.size() - before.size() - after.size());
}

}  // namespace vorn::test
