// SPDX-License-Identifier: Apache-2.0
// The SHA-256 of a module's file, as the host kit pins a release and the
// tool prints it.
#pragma once

#include "core/sha256.h"

namespace vorn::kit {

// False when the file is not a regular file or cannot be read whole.
bool FileSha256(const char* path, unsigned char digest[kSha256Size]);

// The file the loaded module was mapped from.
bool ModuleSha256(void* module, unsigned char digest[kSha256Size]);

}  // namespace vorn::kit
