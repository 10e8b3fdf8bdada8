/*
 * Joins the library's own directory with the name builders of the driver folder. Each call looks
 * the directory up again and gives nullopt when it is unknown, so callers must be ready for no
 * path.
 */
#include "drivers/paths.h"

namespace vorn {

std::optional<std::string> DriverSearchPattern() {
  auto directory = ModuleDirectory(platform::LibraryModule());
  if (!directory) return std::nullopt;
  return DriverSearchPatternIn(*directory);
}

std::optional<std::string> DriverFilePath(const std::string& listedName) {
  auto directory = ModuleDirectory(platform::LibraryModule());
  if (!directory) return std::nullopt;
  return DriverFilePathIn(*directory, listedName);
}

std::optional<std::string> RememberedDriverPath() {
  auto directory = ModuleDirectory(platform::LibraryModule());
  if (!directory) return std::nullopt;
  return RememberedDriverPathIn(*directory);
}

}  // namespace vorn
