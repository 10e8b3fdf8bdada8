// SPDX-License-Identifier: Apache-2.0
// The configuration and the PIN file, read with what users other than
// their owner may do to them, on every system.
#pragma once

#include <cstddef>
#include <string>

#include "platform/private_file.h"

namespace key_pkcs11 {

// As ReadPrivateFile, with othersMayRead and othersMayWrite told on
// Windows too: by the owner and the DACL of the very handle read.
vorn::platform::Result<vorn::platform::PrivateFile> ReadGuardedFile(
    const vorn::platform::Location& path, std::size_t maxBytes);

}  // namespace key_pkcs11
