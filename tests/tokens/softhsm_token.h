// SPDX-License-Identifier: Apache-2.0
// Real tokens of SoftHSM2 in a folder of the test's own, made and filled
// with the tools a user has (softhsm2-util, pkcs11-tool), and the driver
// in a sandbox configured for one of them.
#pragma once

#include <string>

#include "test_support.h"
#include "token_sandbox.h"

namespace vorn::test {

struct Token {
  std::string label;
  std::string slot;  // SoftHSM2's slot id, as pkcs11-tool --slot takes it
  std::string serial;
  std::string publicKeyHex;  // SubjectPublicKeyInfo, empty before a key pair
};

// SOFTHSM2_CONF points at this folder's configuration while it lives.
class SoftHsm {
 public:
  explicit SoftHsm(const fs::path& dir);
  ~SoftHsm();
  SoftHsm(const SoftHsm&) = delete;
  SoftHsm& operator=(const SoftHsm&) = delete;

  // A new token, with a P-256 key pair labelled as the driver looks for:
  // one that signs after a login, one that signs without, or none.
  enum class KeyKind { kLogin, kOpen, kNone };
  Token AddToken(const std::string& label, KeyKind key = KeyKind::kLogin);
  // A data object of the driver's application, as a production line puts it.
  void PutData(const Token& token, const std::string& label,
               const std::string& bytes);
  // Removes the token's folder: the token is gone for the next process or
  // module initialisation.
  void RemoveToken(const Token& token);
  fs::path TokenDir() const { return dir_ / "tokens"; }

 private:
  std::string Tool(const std::vector<std::string>& arguments);
  fs::path dir_;
};

}  // namespace vorn::test
