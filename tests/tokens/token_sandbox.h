// SPDX-License-Identifier: Apache-2.0
// key_pkcs11 in a sandbox's driver folder, configured for one token.
#pragma once

#include <string>

#include "test_support.h"

namespace vorn::test {

inline constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* kUserPin = "123456";

fs::path BuiltKeyPkcs11();

// The driver configuration's text.
struct ConfigLines {
  std::string module = kSoftHsmModule;  // empty: the driver's default
  std::string token;
  std::string publicKeyHex;
  std::string pinFile;  // empty: no line
};
std::string ConfigText(const ConfigLines& lines);

// key_pkcs11 in the sandbox's driver folder with its configuration, and a
// PIN file "pin" beside it, both its owner's alone.
void AddKeyPkcs11(const Sandbox& sandbox, const ConfigLines& lines,
                  const std::string& pin = kUserPin);

}  // namespace vorn::test
