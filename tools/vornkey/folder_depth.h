// SPDX-License-Identifier: Apache-2.0
// Why a library installed too deep serves nothing, in words a user can act
// on: a driver's proof must fit the answer every driver fills.
#pragma once

#include <cstddef>
#include <string>

namespace vornkey {

// The hint for a driver path (folder and file name, in bytes) over the
// handshake's bound, "<pathIs> N bytes, ..."; empty when it fits.
std::string DepthHint(const std::string& pathIs, std::size_t driverPathBytes);

// The shortest path a driver in `driverFolder` (ending in a separator) can
// have: "key_" and the suffix with nothing between.
std::size_t ShortestDriverPath(const std::string& driverFolder);

}  // namespace vornkey
