// SPDX-License-Identifier: Apache-2.0
// Where the driver folder and "tempfile.key" lie beside a library file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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
// then has no driver folder and no remembered driver, rather than falling
// back to the current directory.
std::optional<std::string> ModuleFolder(platform::ModuleHandle module);

// The locations beside a library whose folder (a location, trailing
// separator included) is `directory`; listed names are ANSI.
std::string DriverSearchPatternIn(const std::string& directory);
std::string DriverFilePathIn(const std::string& directory,
                             const std::string& listedName);
std::string RememberedDriverPathIn(const std::string& directory);

// The name "tempfile.key"'s bytes remember, under the listing's rule too: a
// plain file name the folder's search would list. Any other name is none,
// or it would load a file the search leaves alone ("libhelper.so").
std::string RememberedDriverName(std::string_view bytes);

}  // namespace vorn
