// SPDX-License-Identifier: Apache-2.0
#include "guarded_file.h"

namespace key_pkcs11 {

// The mode and the owner are there for every read.
vorn::platform::Result<vorn::platform::PrivateFile> ReadGuardedFile(
    const vorn::platform::Location& path, std::size_t maxBytes) {
  return vorn::platform::ReadPrivateFile(path, maxBytes);
}

}  // namespace key_pkcs11
