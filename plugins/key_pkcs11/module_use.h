// SPDX-License-Identifier: Apache-2.0
// The PKCS#11 module for one request: loaded and initialised by the first
// user in this process, finalised and unloaded by the last, and never
// finalised when the host had initialised it before.
#pragma once

#include <string>

#include "pkcs11_api.h"

namespace key_pkcs11 {

class ModuleUse {
 public:
  // Fails with KEY_PKCS11_MODULE, or KEY_PKCS11_TOKEN for C_Initialize.
  explicit ModuleUse(const std::string& module);
  ~ModuleUse();
  ModuleUse(const ModuleUse&) = delete;
  ModuleUse& operator=(const ModuleUse&) = delete;

  CK_FUNCTION_LIST& Calls() const { return *calls_; }
  // Finalises and initialises the module again, so it looks at its tokens
  // afresh; false (nothing done) unless this request alone uses it and
  // started it.
  bool Restart();
  // "SoftHSM (SoftHSM project)": the module's own words for itself.
  std::string Description() const;

 private:
  CK_FUNCTION_LIST* calls_ = nullptr;
};

// A fixed-size, blank-padded text of the interface without its blanks.
std::string Padded(const CK_UTF8CHAR* text, std::size_t size);

// Fails with KEY_PKCS11_TOKEN naming the result and the call.
void Require(CK_RV result, const char* call);

}  // namespace key_pkcs11
