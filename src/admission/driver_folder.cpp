// SPDX-License-Identifier: Apache-2.0
#include "admission/driver_folder.h"

#include "core/contract.h"
#include "core/driver_list.h"

namespace vorn {

// Works out where a module's driver folder lies and which drivers a request can try.
// ModuleDirectory turns a loaded module into a directory that keeps its trailing separator, and
// the pattern and path functions append straight to it, so a directory passed without one gives a
// wrong path. An unknown location or one without a separator yields nullopt.
std::optional<std::string> DirectoryOf(const std::string& path) {
  std::size_t separator = platform::LastSeparator(path);
  if (separator == std::string::npos) return std::nullopt;
  return path.substr(0, separator + 1);
}

std::optional<std::string> LocationDirectoryOf(const std::string& location) {
  std::size_t separator = platform::LastLocationSeparator(location);
  if (separator == std::string::npos) return std::nullopt;
  return location.substr(0, separator + 1);
}

std::optional<std::string> ModuleDirectory(platform::ModuleHandle module) {
  auto location = platform::ModuleLocation(module);
  if (!location) return std::nullopt;
  return LocationDirectoryOf(*location);
}

std::string DriverFileSuffix() {
  const std::string_view tail = platform::PlatformNaming().driverPatternTail;
  // A tail ending in '*.so' gives '.so'. Without a star, rfind returns npos, adding 1 wraps to 0,
  // and the whole tail is returned.
  return std::string(tail.substr(tail.rfind('*') + 1));
}

std::string DriverSearchPatternIn(const std::string& directory) {
  return directory + kDriverFolderName +
         platform::PlatformNaming().driverPatternTail;
}

std::string DriverFilePathIn(const std::string& directory,
                             const std::string& listedName) {
  return directory + platform::PlatformNaming().driverFolderStep +
         platform::LocationName(listedName).Bytes();
}

std::vector<std::string> ListedDrivers(const std::string& directory,
                                       const std::string& remembered) {
  std::vector<std::string> listed;
  if (!remembered.empty()) listed.push_back(remembered);
  AppendFolderDrivers(listed, directory, remembered);
  return listed;
}

void AppendFolderDrivers(std::vector<std::string>& listed,
                         const std::string& directory,
                         const std::string& remembered) {
  // The remembered name goes along so that its own hit in the folder is not listed a second time.
  AppendSearchHits(listed,
                   platform::ListMatches(DriverSearchPatternIn(directory)),
                   remembered, platform::NamesEqual);
}

}  // namespace vorn
