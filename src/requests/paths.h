// SPDX-License-Identifier: Apache-2.0
// Everything the library touches lies beside its own file.
#pragma once

#include <optional>
#include <string>

#include "module_proof/driver_folder.h"

namespace vorn {

std::optional<std::string> DriverSearchPattern();
std::optional<std::string> DriverFilePath(const std::string& listedName);
std::optional<std::string> RememberedDriverPath();

}  // namespace vorn
