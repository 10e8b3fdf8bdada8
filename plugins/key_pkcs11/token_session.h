// SPDX-License-Identifier: Apache-2.0
// One session with the configured token, and what the driver does in it.
#pragma once

#include <string>
#include <vector>

#include "module_use.h"
#include "token_config.h"

namespace key_pkcs11 {

struct TokenFound {
  CK_SLOT_ID slot = 0;
  std::string serial;
  std::string label;
};

// The module's slots that hold a token.
std::vector<CK_SLOT_ID> PresentSlots(CK_FUNCTION_LIST& calls);

// The present token whose serial, else whose label, is `wanted`; fails
// with KEY_PKCS11_NO_TOKEN (CKR_TOKEN_NOT_PRESENT) when none is, and with
// KEY_PKCS11_CONFIG naming the serials when a label is on several.
TokenFound FindToken(ModuleUse& module, const std::string& wanted);

class TokenSession {
 public:
  TokenSession(const ModuleUse& module, const TokenFound& token, bool writable);
  ~TokenSession();
  TokenSession(const TokenSession&) = delete;
  TokenSession& operator=(const TokenSession&) = delete;

  // As the user, with the PIN; a session already logged in is kept.
  void Login(const std::string& pin);

  // The objects of this class whose label is `label` (and, given, whose
  // application is `application`).
  std::vector<CK_OBJECT_HANDLE> Find(CK_OBJECT_CLASS objectClass,
                                     const std::string& label,
                                     const char* application = nullptr);

  // The raw r || s of ECDSA over the 32-byte digest.
  CK_RV Sign(CK_OBJECT_HANDLE key, const unsigned char* digest,
             std::vector<unsigned char>& signature);

  std::vector<unsigned char> Value(CK_OBJECT_HANDLE object);
  // Replaces the value, or fails with the token's result.
  CK_RV SetValue(CK_OBJECT_HANDLE object,
                 const std::vector<unsigned char>& value);
  // A new public token object of the application.
  void CreateData(const std::string& label,
                  const std::vector<unsigned char>& value);
  void Destroy(CK_OBJECT_HANDLE object);

  // The point of the public key labelled so; false when there is none.
  bool PublicPoint(const std::string& label, P256Point& point);
  // A new P-256 key pair on the token, labelled (CKA_LABEL and CKA_ID) so:
  // the private half never leaves it and signs only after a login.
  P256Point GenerateKeyPair(const std::string& label);

 private:
  CK_FUNCTION_LIST& calls_;
  CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
};

}  // namespace key_pkcs11
