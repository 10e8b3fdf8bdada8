// SPDX-License-Identifier: Apache-2.0
#include "file_shape.h"

#include <filesystem>

#include "platform/platform.h"

namespace vornkey {

std::optional<std::string> NotAFile(const std::string& location) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(location, error);
  if (error || !fs::exists(status) || vorn::platform::IsRegularFile(location)) {
    return std::nullopt;
  }
  if (fs::is_directory(status)) return "a folder";
  return "a FIFO or device";
}

}  // namespace vornkey
