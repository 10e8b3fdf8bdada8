// SPDX-License-Identifier: Apache-2.0
// The driver list of a request and the remembered driver, on disk.
#pragma once

#include <string>
#include <vector>

#include "core/driver_list.h"
#include "module_proof/module_proof.h"
#include "platform/result.h"

namespace vorn {

struct DriverRegistry {
  std::vector<std::string> driverList;  // DriverList
  std::string preferredDriverName;      // PreferredDriverName
  ExpectedProofMemo expectedProof;      // of the last driver verified
};

// The whole list is the remembered driver, then the folder's other matches;
// the two halves are separate for a caller that searches the folder only
// when the remembered driver does not serve.
int ListPreferredDriver(DriverRegistry& registry);
int AppendSearchHits(DriverRegistry& registry);
// False when there is no "tempfile.key" to read.
[[nodiscard]] bool LoadPreferredDriver(DriverRegistry& registry);
// Fails, saying why, when the name could not be written; this process then
// takes it as its preferred name all the same.
platform::Result<> SavePreferredDriver(DriverRegistry& registry,
                                       const std::string& listedName);

}  // namespace vorn
