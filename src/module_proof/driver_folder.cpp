// SPDX-License-Identifier: Apache-2.0
#include "module_proof/driver_folder.h"

#include "core/driver_list.h"

namespace vorn {

std::optional<std::string> DirectoryOf(const std::string& path) {
  std::size_t separator = platform::LastSeparator(path);
  if (separator == std::string::npos) return std::nullopt;
  // The separator is kept because the builders append names directly: "a/b" gives "a/".
  return path.substr(0, separator + 1);
}

std::optional<std::string> LocationDirectoryOf(const std::string& location) {
  std::size_t separator = platform::LastLocationSeparator(location);
  if (separator == std::string::npos) return std::nullopt;
  return location.substr(0, separator + 1);
}

std::optional<std::string> ModuleFolder(platform::ModuleHandle module) {
  auto location = platform::ModuleLocation(module);
  if (!location) return std::nullopt;
  return LocationDirectoryOf(*location);
}

std::string DriverSearchPatternIn(const std::string& directory) {
  return directory + "vorndll" + platform::PlatformNaming().driverPatternTail;
}

// The platform's folder step goes between directory and name, and the listed name is converted by
// LocationName first.
std::string DriverFilePathIn(const std::string& directory,
                             const std::string& listedName) {
  return directory + platform::PlatformNaming().driverFolderStep +
         platform::LocationName(listedName);
}

std::string RememberedDriverPathIn(const std::string& directory) {
  return directory + "tempfile.key";
}

std::string RememberedDriverName(std::string_view bytes) {
  std::string name = RememberedNameFromBytes(bytes);
  const std::string glob = platform::PlatformNaming().driverPatternTail + 1;
  return platform::FitsDriverPattern(name, glob) ? name : std::string();
}

}  // namespace vorn
