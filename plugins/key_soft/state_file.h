// SPDX-License-Identifier: Apache-2.0
// The one file the driver keeps, read whole and replaced whole as the
// platform keeps a user's private files.
#pragma once

#include <cstddef>
#include <string>

#include "platform/private_file.h"

namespace key_soft {

// Larger files are refused rather than read: no key is that big.
inline constexpr std::size_t kStateFileMax = 64 * 1024;

// The folder of this driver's own file as a location (platform.h),
// separator included; empty when the loader does not tell.
std::string OwnFolder();

}  // namespace key_soft
