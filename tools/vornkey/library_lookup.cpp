// SPDX-License-Identifier: Apache-2.0
#include "library_lookup.h"

#include <filesystem>

#include "platform/platform.h"

namespace vornkey {

std::vector<std::string> LibraryCandidates(const std::string& programPath) {
  const std::size_t cut = vorn::platform::LastLocationSeparator(programPath);
  // Without a folder there is nothing to build on, so the bare name is the sole candidate.
  if (cut == std::string::npos) return {VORN_LIBRARY_NAME};
  const std::string folder = programPath.substr(0, cut + 1);
  std::vector<std::string> candidates{folder + VORN_LIBRARY_NAME};
  const std::string installed = VORN_INSTALLED_LIBRARY;
  if (!installed.empty()) {
    // Normalizing is purely textual: "/opt/bin/../lib/x.so" becomes "/opt/lib/x.so".
    candidates.push_back(
        std::filesystem::path(folder + installed).lexically_normal().string());
  }
  return candidates;
}

std::string FirstPresent(const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (vorn::platform::IsRegularFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace vornkey
