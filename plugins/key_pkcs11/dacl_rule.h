// SPDX-License-Identifier: Apache-2.0
// Who besides a file's owner may read or change it, by its security
// descriptor (Windows).
#pragma once

#include <windows.h>

namespace key_pkcs11 {

struct OthersAccess {
  bool mayRead = true;
  bool mayWrite = true;
};

// What the owner's DACL lets users other than the owner, SYSTEM and
// Administrators do. A null DACL lets everyone do everything; an owner
// other than `user` (this process's), SYSTEM or Administrators may change
// the DACL at will. Only allow entries count: a deny entry may be ordered
// after the allow it would undo.
OthersAccess AccessOfOthers(PSID owner, const ACL* dacl, PSID user);

}  // namespace key_pkcs11
