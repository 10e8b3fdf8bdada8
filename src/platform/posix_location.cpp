// SPDX-License-Identifier: Apache-2.0
// Where files are: on POSIX a location is the path's own bytes.
#include <sys/stat.h>

#include "platform/platform.h"

namespace vorn::platform {

std::optional<std::string> ModuleLocation(ModuleHandle module) {
  return ModuleFilePath(module);
}

std::size_t LastLocationSeparator(const std::string& location) {
  return location.rfind('/');
}

Location LocationName(const std::string& name) {
  return Location::FromSystem(name);
}

std::string LocationText(const std::string& location) { return location; }

std::string LocationText(const Location& location) { return location.Bytes(); }

// stat, not open: opening a device may already act on it.
bool IsRegularFile(const std::string& location) {
  struct stat status {};
  return ::stat(location.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// dlopen's own message names the library it could not find.
std::vector<std::string> DependencyFolders(const std::string&) { return {}; }

}  // namespace vorn::platform
