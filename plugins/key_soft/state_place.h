// SPDX-License-Identifier: Apache-2.0
// Where the key's state lives, so that whoever uses the key may write it.
#pragma once

#include "platform/location.h"

namespace key_soft {

// The folder named by KEY_SOFT_STATE_DIR; else beside the driver when that
// folder takes new files; else the user's own state folder (made when
// missing). The path holds no "." steps.
vorn::platform::Location StatePath();

}  // namespace key_soft
