// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/result.h"

namespace vorn::platform {

// "error N: the system's text", the one form an errno is reported in.
inline std::string SystemMessage(int code) {
  return "error " + std::to_string(code) + ": " + std::strerror(code);
}

// errno as a failure, taken straight at the call that set it; kMissing
// when it says there is no such file.
inline Failure LastFailure() {
  const int code = errno;
  return {code == ENOENT ? Failure::kMissing : Failure::kFailed,
          SystemMessage(code)};
}

}  // namespace vorn::platform
