// SPDX-License-Identifier: Apache-2.0
#include "requests/paths.h"

namespace vorn {

namespace {

template <typename Place>
std::optional<std::string> BesideLibrary(Place place) {
  auto directory = LibraryFolder();
  if (!directory) return std::nullopt;
  return place(*directory);
}

}  // namespace

std::optional<std::string> LibraryFolder() {
  auto location = platform::LibraryLocation();
  if (!location) return std::nullopt;
  return LocationDirectoryOf(*location);
}

std::optional<std::string> DriverSearchPattern() {
  return BesideLibrary(DriverSearchPatternIn);
}

std::optional<std::string> DriverFilePath(const std::string& listedName) {
  return BesideLibrary([&](const std::string& directory) {
    return DriverFilePathIn(directory, listedName);
  });
}

}  // namespace vorn
