// SPDX-License-Identifier: Apache-2.0
// The one key-file block of all processes that load the library.
#pragma once

#include "core/shared_file_cache.h"

namespace vorn {

SharedFileCache& SharedBlock();

}  // namespace vorn
