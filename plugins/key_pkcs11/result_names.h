// SPDX-License-Identifier: Apache-2.0
// PKCS#11 results by their names, and what a user does about each.
#pragma once

#include <string>

#include "pkcs11_api.h"

namespace key_pkcs11 {

// "CKR_PIN_INCORRECT"; a code without a name as "CKR_0x...".
std::string ResultName(CK_RV result);

// "CKR_PIN_INCORRECT from C_Login: the PIN file holds the wrong PIN; ..."
std::string ResultText(CK_RV result, const char* call);

}  // namespace key_pkcs11
