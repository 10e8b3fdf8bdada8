// SPDX-License-Identifier: Apache-2.0
// What the key_soft and vornkey tests share: the built files and the
// documented state of a fresh software key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace vorn::test {

fs::path BuiltKeySoft();
fs::path BuiltVornkey();

// Copies key_soft into the sandbox's driver folder.
fs::path AddKeySoft(const Sandbox& sandbox,
                    const std::string& listedName = DriverName("key_soft"));
fs::path StatePath(const Sandbox& sandbox);

// The state file of a key that was never written, line by line.
std::vector<std::string> DefaultStateLines();
std::string JoinLines(const std::vector<std::string>& lines);
// Key file N of a fresh key: its text, then zeros to 1024 bytes.
std::string DefaultFile(int file);
std::string HexOf(const std::string& bytes);

// Names in the driver folder that are neither drivers nor the state.
std::vector<std::string> StrayFiles(const Sandbox& sandbox);

// "<before><middle><after>": the middle, when the text has that shape.
std::optional<std::string> Between(const std::string& text,
                                   const std::string& before,
                                   const std::string& after);

}  // namespace vorn::test
