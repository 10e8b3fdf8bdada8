// SPDX-License-Identifier: Apache-2.0
#include "state_file.h"

#include "platform/platform.h"

namespace key_soft {

std::string OwnFolder() {
  static const char anchor = 0;
  auto path =
      vorn::platform::ModuleLocation(vorn::platform::ModuleOfAddress(&anchor));
  if (!path) return {};
  std::size_t cut = vorn::platform::LastLocationSeparator(*path);
  return cut == std::string::npos ? std::string() : path->substr(0, cut + 1);
}

}  // namespace key_soft
