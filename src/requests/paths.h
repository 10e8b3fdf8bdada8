// SPDX-License-Identifier: Apache-2.0
// Everything the library touches lies beside its own file.
#pragma once

#include <optional>
#include <string>

#include "admission/driver_folder.h"
#include "admission/remembered_driver.h"

namespace vorn {

// The library's folder, trailing separator included.
std::optional<std::string> LibraryFolder();
std::optional<std::string> DriverSearchPattern();
std::optional<std::string> DriverFilePath(const std::string& listedName);

}  // namespace vorn
