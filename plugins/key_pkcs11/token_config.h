// SPDX-License-Identifier: Apache-2.0
// key_pkcs11.conf beside the driver: which module, which token, which key.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace key_pkcs11 {

// The uncompressed P-256 point 04 || X || Y.
using P256Point = std::array<unsigned char, 65>;

struct TokenConfig {
  std::string path;    // of the configuration, for the texts
  std::string module;  // a path, or a name the system's loader finds
  std::string token;   // serial number, or a label only one token carries
  std::string keyLabel = "VornManage";
  P256Point publicKey{};
  std::string pinFile;  // empty: no login
};

// Parses the text of the file at `path`; fails with KEY_PKCS11_CONFIG.
TokenConfig ParseConfig(std::string_view text, const std::string& path);

// Reads and parses the configuration at `path`, refusing a link, a
// special file, or one that another user may change.
TokenConfig LoadConfigAt(const std::string& path);
// The one beside this driver.
TokenConfig LoadConfig();

// The PIN from the configured file, which only its owner may read.
std::string ReadPin(const TokenConfig& config);

// The point of hex text: a SubjectPublicKeyInfo (DER) of a P-256 key, or
// the point itself. False when it is neither.
bool ParsePublicKey(std::string_view hex, P256Point& point);

// The SubjectPublicKeyInfo (DER) of a P-256 point.
std::string PublicKeyInfo(const P256Point& point);

}  // namespace key_pkcs11
