#include "api/paths.h"

namespace vorn {

namespace {
std::optional<std::string> BesideLibrary(const std::string& tail) {
  auto directory = ModuleDirectory(platform::LibraryModule());
  if (!directory) return std::nullopt;
  return *directory + tail;
}
}  // namespace

std::optional<std::string> ModuleDirectory(platform::ModuleHandle module) {
  auto path = platform::ModuleFilePath(module);
  if (!path) return std::nullopt;
  std::size_t separator = platform::LastSeparator(*path);
  if (separator == std::string::npos) return std::nullopt;
  path->resize(separator + 1);
  return path;
}

std::optional<std::string> DriverSearchPattern() {
  return BesideLibrary(std::string("vorndll") +
                       platform::PlatformNaming().driverPatternTail);
}

std::optional<std::string> DriverFilePath(const std::string& listedName) {
  return BesideLibrary(platform::PlatformNaming().driverFolderStep +
                       listedName);
}

std::optional<std::string> RememberedDriverPath() {
  return BesideLibrary("tempfile.key");
}

}  // namespace vorn
