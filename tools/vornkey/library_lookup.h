// SPDX-License-Identifier: Apache-2.0
// Which library vornkey loads when --dll does not say.
#pragma once

#include <string>
#include <vector>

namespace vornkey {

// Beside the tool first (a Windows folder, a build's bin/), then where an
// installed package keeps the library relative to the tool's own prefix.
std::vector<std::string> LibraryCandidates(const std::string& programPath);

// The first candidate that is there; empty when none is.
std::string FirstPresent(const std::vector<std::string>& candidates);

}  // namespace vornkey
