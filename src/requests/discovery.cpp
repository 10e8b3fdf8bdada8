// SPDX-License-Identifier: Apache-2.0
#include "requests/discovery.h"

#include "platform/platform.h"
#include "requests/paths.h"
#include "requests/trace.h"

namespace vorn {

bool LoadPreferredDriver(DriverRegistry& registry) {
  auto path = RememberedDriverPath();
  if (!path) return false;
  auto bytes = platform::ReadExcludingReaders(*path, kRememberedNameMax);
  trace::RememberedRead(bytes);
  if (!bytes || bytes->empty()) return false;
  registry.preferredDriverName = RememberedDriverName(*bytes);
  return true;
}

int ListPreferredDriver(DriverRegistry& registry) {
  registry.driverList.clear();
  // Without a readable file the name from the last request still stands.
  static_cast<void>(LoadPreferredDriver(registry));
  if (!registry.preferredDriverName.empty()) {
    registry.driverList.push_back(registry.preferredDriverName);
  }
  return static_cast<int>(registry.driverList.size());
}

int AppendSearchHits(DriverRegistry& registry) {
  if (auto pattern = DriverSearchPattern()) {
    AppendSearchHits(registry.driverList, platform::ListMatches(*pattern),
                     registry.preferredDriverName, platform::NamesEqual);
  }
  return static_cast<int>(registry.driverList.size());
}

platform::Result<> SavePreferredDriver(DriverRegistry& registry,
                                       const std::string& listedName) {
  if (platform::NamesEqual(listedName, registry.preferredDriverName)) {
    return platform::Done{};
  }
  const std::string_view bytes =
      std::string_view(listedName).substr(0, kRememberedNameMax);
  auto path = RememberedDriverPath();
  platform::Result<> saved =
      path ? platform::WriteExcludingWriters(*path, bytes)
           : platform::Failure{platform::Failure::kFailed,
                               "the library's folder is not known"};
  // A folder the host may not write to: the process still remembers the
  // name as if it had read it back, and a failed read keeps it.
  if (!saved) registry.preferredDriverName = RememberedDriverName(bytes);
  return saved;
}

}  // namespace vorn
