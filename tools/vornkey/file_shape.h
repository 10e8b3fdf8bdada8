// SPDX-License-Identifier: Apache-2.0
// What stands at a path that is not a file, told without opening it: a
// FIFO would block the open, a device would answer anything.
#pragma once

#include <optional>
#include <string>

namespace vornkey {

// Null when a regular file is there or nothing is; else "a folder" or "a
// FIFO or device".
std::optional<std::string> NotAFile(const std::string& location);

}  // namespace vornkey
