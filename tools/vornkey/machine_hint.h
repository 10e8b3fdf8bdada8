// SPDX-License-Identifier: Apache-2.0
// What to tell a user whose module was built for another machine than the
// process that loads it: whose width is which, and what to use instead.
#pragma once

#include <optional>
#include <string>

#include "binary_kind.h"

namespace vornkey {

// A driver beside the library; nothing when the driver, the library and
// this program share one machine.
std::optional<std::string> DriverMachineHint(const std::string& listedName,
                                             const BinaryKind& driver,
                                             const BinaryKind& library);
// The library given to this program; nothing when it is not a module of
// another machine.
std::optional<std::string> LibraryMachineHint(const std::string& path);

}  // namespace vornkey
