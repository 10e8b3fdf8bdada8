// SPDX-License-Identifier: Apache-2.0
// Where the driver folder lies beside a library file, and what it lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vorn {

// The directory of a file's path with its trailing separator; nullopt when
// the path has no separator.
std::optional<std::string> DirectoryOf(const std::string& path);

// The same for a location (platform.h).
std::optional<std::string> LocationDirectoryOf(const std::string& location);

// The folder of a module's file, as the location the file system knows it
// by (where its driver folder, "tempfile.key" and "vorntrace.cfg" are),
// trailing separator included. nullopt when it cannot be told: the library
// then has no driver folder and no preferred driver, rather than falling
// back to the current directory.
std::optional<std::string> ModuleDirectory(platform::ModuleHandle module);

// What ends a driver's file name here: ".dll" or ".so".
std::string DriverFileSuffix();

// The locations beside a library whose folder (a location, trailing
// separator included) is `directory`; listed names are ANSI.
std::string DriverSearchPatternIn(const std::string& directory);
std::string DriverFilePathIn(const std::string& directory,
                             const std::string& listedName);

// The order a request tries drivers in: the remembered one first, then the
// driver folder's other matches in the platform's order. The second half
// alone is for a caller that searches only when the first does not serve.
std::vector<std::string> ListedDrivers(const std::string& directory,
                                       const std::string& remembered);
void AppendFolderDrivers(std::vector<std::string>& listed,
                         const std::string& directory,
                         const std::string& remembered);

}  // namespace vorn
