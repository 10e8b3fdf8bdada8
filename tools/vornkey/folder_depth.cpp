// SPDX-License-Identifier: Apache-2.0
#include "folder_depth.h"

#include <string_view>

#include "core/answer_match.h"
#include "platform/platform.h"

namespace vornkey {

std::string DepthHint(const std::string& pathIs, std::size_t driverPathBytes) {
  if (driverPathBytes <= vorn::kHandshakePathMax) return {};
  return pathIs + " " + std::to_string(driverPathBytes) +
         " bytes, the handshake allows " +
         std::to_string(vorn::kHandshakePathMax) +
         ": install to a shorter folder";
}

std::size_t ShortestDriverPath(const std::string& driverFolder) {
  // "\key_*.dll" or "/key_*.so": all but the separator and the '*'.
  const std::string_view tail =
      vorn::platform::PlatformNaming().driverPatternTail;
  // The folder already holds the separator and '*' may match nothing: "/key_*.so" has 9
  // characters, which leaves 7 for "key_.so".
  return driverFolder.size() + tail.size() - 2;
}

}  // namespace vornkey
