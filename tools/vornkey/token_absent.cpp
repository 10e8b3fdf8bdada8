// SPDX-License-Identifier: Apache-2.0
// vornkey token where key_pkcs11 is not built (Windows for now).
#include "commands.h"

namespace vornkey {

int RunToken(Session&, const Args&) {
  return UsageError(*FindCommand("token"),
                    "this vornkey is built without key_pkcs11");
}

}  // namespace vornkey
