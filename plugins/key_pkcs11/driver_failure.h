// SPDX-License-Identifier: Apache-2.0
// The one shape of a failure inside the driver: thrown where it is found,
// turned into the result code and the text at the export.
#pragma once

#include <string>

namespace key_pkcs11 {

struct DriverFailure {
  int code;
  std::string text;  // without the "key_pkcs11: " prefix
};

[[noreturn]] inline void Fail(int code, std::string text) {
  throw DriverFailure{code, std::move(text)};
}

}  // namespace key_pkcs11
