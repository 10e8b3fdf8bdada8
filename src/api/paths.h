// Everything the library touches lies beside its own file.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace vorn {

// The directory of a module's file with its trailing separator. nullopt when
// it cannot be told: the library then has no driver folder and no
// remembered driver, rather than falling back to the current directory.
std::optional<std::string> ModuleDirectory(platform::ModuleHandle module);

std::optional<std::string> DriverSearchPattern();
std::optional<std::string> DriverFilePath(const std::string& listedName);
std::optional<std::string> RememberedDriverPath();

}  // namespace vorn
