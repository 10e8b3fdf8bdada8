// SPDX-License-Identifier: Apache-2.0
#include "token_config.h"

#include <algorithm>
#include <vector>

#include "../key_soft/state_file.h"
#include "driver_failure.h"
#include "guarded_file.h"
#include "key_pkcs11.h"
#include "platform/platform.h"

namespace key_pkcs11 {

namespace {

// Reads the driver's configuration and PIN file and converts the P-256 public key between its
// forms. LoadConfig finds the file in the driver's own folder, LoadConfigAt checks who may change
// it and how large it is, and ParseConfig goes through its lines, handing each name and value to
// Take. ReadPin is separate and runs only when a request needs a login. Problems end in a failure
// that names the file.
constexpr std::size_t kConfigMax = 16 * 1024;
constexpr std::size_t kPinMax = 256;
// DER of SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING }
// up to the point.
constexpr unsigned char kInfoPrefix[] = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
    0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
    0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

// Strips carriage returns too, so files with Windows line ends parse alike. In " ab \r" the first
// kept character is at 1 and the last at 2, which gives "ab".
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// Two digits make a byte: "4a" is 4 * 16 + 10 = 74. Bytes before a bad digit stay in `bytes`, so
// the result counts only when this returns true.
bool HexBytes(std::string_view hex, std::vector<unsigned char>& bytes) {
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

[[noreturn]] void ConfigFails(const std::string& path,
                              const std::string& problem) {
  Fail(KEY_PKCS11_CONFIG, "configuration " + path + ": " + problem);
}

// A name given twice keeps its last value. An unknown name fails rather than being skipped, so a
// misspelt setting is noticed.
void Take(TokenConfig& config, std::string_view name, std::string_view value,
          const std::string& where) {
  if (name == "module") {
    config.module = value;
  } else if (name == "token") {
    config.token = value;
  } else if (name == "key_label") {
    config.keyLabel = value;
  } else if (name == "pin_file") {
    config.pinFile = value;
  } else if (name == "public_key") {
    if (!ParsePublicKey(value, config.publicKey)) {
      ConfigFails(config.path, where +
                                   "public_key is not the hex of a P-256 "
                                   "public key (as vornkey token bind writes "
                                   "it)");
    }
  } else {
    ConfigFails(config.path, where + "unknown name '" + std::string(name) +
                                 "' (module, token, public_key, key_label, "
                                 "pin_file)");
  }
}

// Keeps the final separator, so a file name can be appended directly: "/etc/vorn/a.conf" gives
// "/etc/vorn/". A bare file name gives an empty string.
std::string FolderOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsAbsolute(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' ||
                           (path.size() > 1 && path[1] == ':'));
}

}  // namespace

// Takes the bare 65-byte point (130 hex digits) or the same point behind the 26-byte prefix (182
// digits). `point` is written only on success.
bool ParsePublicKey(std::string_view hex, P256Point& point) {
  std::vector<unsigned char> bytes;
  if (!HexBytes(hex, bytes)) return false;
  const std::size_t prefix = sizeof kInfoPrefix;
  // The length is compared first, so std::equal cannot run past the end of a short input.
  if (bytes.size() == prefix + point.size() &&
      std::equal(kInfoPrefix, kInfoPrefix + prefix, bytes.begin())) {
    bytes.erase(bytes.begin(), bytes.begin() + prefix);
  }
  // The size test also guards bytes[0], since an empty value decodes to no bytes at all.
  if (bytes.size() != point.size() || bytes[0] != 0x04) return false;
  std::copy(bytes.begin(), bytes.end(), point.begin());
  return true;
}

std::string PublicKeyInfo(const P256Point& point) {
  std::string der(std::begin(kInfoPrefix), std::end(kInfoPrefix));
  der.append(point.begin(), point.end());
  return der;
}

TokenConfig ParseConfig(std::string_view text, const std::string& path) {
  TokenConfig config;
  config.path = path;
  // Makes the 'module' line optional; the check for an empty module below catches a line that
  // names none.
  config.module = KEY_PKCS11_DEFAULT_MODULE;
  // A fixed-size point cannot show that it was never set, so the line's presence is remembered
  // apart.
  bool hasKey = false;
  int number = 0;
  while (!text.empty()) {
    const auto cut = text.find('\n');
    const std::string_view line = Trim(text.substr(0, cut));
    // The last line may lack its newline; then the whole rest is removed, which ends the loop.
    text.remove_prefix(cut == std::string_view::npos ? text.size() : cut + 1);
    // Counted before blank and comment lines are skipped, so the number matches what an editor
    // shows.
    const std::string where = "line " + std::to_string(++number) + ": ";
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first '=', so a value may contain more of them. A '#' starts a comment only at
    // the head of a line; later it belongs to the value.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      ConfigFails(path, where + "not a 'name = value' line");
    }
    const std::string_view name = Trim(line.substr(0, equals));
    hasKey = hasKey || name == "public_key";
    Take(config, name, Trim(line.substr(equals + 1)), where);
  }
  if (config.module.empty()) ConfigFails(path, "no 'module' line");
  if (config.token.empty()) ConfigFails(path, "no 'token' line");
  if (!hasKey) ConfigFails(path, "no 'public_key' line");
  // A relative PIN file is looked for beside the configuration, not in whatever folder the host
  // process runs in.
  if (!config.pinFile.empty() && !IsAbsolute(config.pinFile)) {
    config.pinFile = FolderOf(path) + config.pinFile;
  }
  return config;
}

TokenConfig LoadConfig() {
  return LoadConfigAt(key_soft::OwnFolder() + KEY_PKCS11_CONFIG_NAME);
}

TokenConfig LoadConfigAt(const std::string& path) {
  // One byte over the limit is asked for, so a file of exactly 16384 bytes passes while a longer
  // one is noticed below instead of being cut.
  const auto read = ReadGuardedFile(vorn::platform::Location::FromSystem(path),
                                    kConfigMax + 1);
  if (read.Is(vorn::platform::Failure::kMissing)) {
    ConfigFails(path,
                "missing: bind a token with 'vornkey token bind --token "
                "SERIAL', which writes it");
  }
  if (!read) ConfigFails(path, "cannot be read: " + read.Why().reason);
  // The file decides which module is loaded into this process and which public key counts as
  // proof, so only its owner may change it. Others may read it, as it holds no PIN itself.
  if (read->othersMayWrite) {
    ConfigFails(path,
                "another user may change it: make it its owner's alone "
                "(chmod go-w; on Windows, no write access but the owner's, "
                "SYSTEM's and Administrators') or bind again");
  }
  if (read->bytes.size() > kConfigMax) {
    ConfigFails(path, "larger than 16 KiB");
  }
  return ParseConfig(read->bytes, path);
}

std::string ReadPin(const TokenConfig& config) {
  const auto read =
      ReadGuardedFile(vorn::platform::LocationName(config.pinFile), kPinMax);
  if (!read) {
    Fail(KEY_PKCS11_PIN, "PIN file " + config.pinFile + " cannot be read: " +
                             (read.Is(vorn::platform::Failure::kMissing)
                                  ? std::string("it is missing")
                                  : read.Why().reason));
  }
  // Stricter than for the configuration: here reading by others is refused as well.
  if (read->othersMayRead || read->othersMayWrite) {
    Fail(KEY_PKCS11_PIN, "PIN file " + config.pinFile +
                             " is refused: another user may read or change "
                             "it (chmod 600 it; on Windows, no access but "
                             "the owner's, SYSTEM's and Administrators')");
  }
  std::string pin = read->bytes;
  // Editors end the file with a newline, which is not part of the PIN: "1234\r\n" becomes "1234".
  // Blanks stay, since they may belong to it.
  while (!pin.empty() && (pin.back() == '\n' || pin.back() == '\r')) {
    pin.pop_back();
  }
  return pin;
}

}  // namespace key_pkcs11
