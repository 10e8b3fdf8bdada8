// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "platform/result.h"

namespace vorn::platform {

// "error N: the system's text", the one form a Windows error is reported in.
std::string SystemMessage(unsigned long code);

// The calling thread's last error as a failure, taken straight at the call
// that set it; kMissing when it says there is no such file.
Failure LastFailure();

}  // namespace vorn::platform
