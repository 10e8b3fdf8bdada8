// SPDX-License-Identifier: Apache-2.0
// The driver list of a request and the preferred driver, on disk.
#pragma once

#include <string>
#include <vector>

#include "admission/module_proof.h"
#include "core/driver_list.h"
#include "platform/result.h"
#include "trace/trace.h"

namespace vorn {

struct DriverRegistry {
  std::vector<std::string> driverList;  // DriverList
  // The preferred driver's name as this process last knew it
  std::string preferredDriverName;
  ExpectedProofMemo expectedProof;  // of the last driver verified
};

// The whole list (ListedDrivers) in two halves, for a request that
// searches the driver folder only when the preferred driver does not
// serve.
int ListPreferredDriver(DriverRegistry& registry, trace::Trace& trace);
int AppendSearchHits(DriverRegistry& registry);
// False when there is no "tempfile.key" to read.
[[nodiscard]] bool LoadPreferredDriver(DriverRegistry& registry,
                                       trace::Trace& trace);
// Fails, saying why, when the name could not be written; this process then
// remembers it all the same.
platform::Result<> SavePreferredDriver(DriverRegistry& registry,
                                       const std::string& listedName);

}  // namespace vorn
