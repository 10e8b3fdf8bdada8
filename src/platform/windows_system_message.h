// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace vorn::platform {

// "error N: the system's text", the one form a Windows error is reported in.
std::string SystemMessage(unsigned long code);

}  // namespace vorn::platform
