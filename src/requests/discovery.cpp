// SPDX-License-Identifier: Apache-2.0
#include "requests/discovery.h"

#include "platform/platform.h"
#include "requests/paths.h"
#include "trace/hooks.h"

namespace vorn {

bool LoadPreferredDriver(DriverRegistry& registry, trace::Trace& trace) {
  auto folder = LibraryFolder();
  if (!folder) return false;
  auto bytes = ReadRememberedDriver(*folder);
  const bool named = bytes && !bytes->empty();
  const std::string name = named ? RememberedDriverName(*bytes) : "";
  trace::RememberedRead(trace, bytes, name);
  if (!named) return false;
  registry.preferredDriverName = name;
  return true;
}

int ListPreferredDriver(DriverRegistry& registry, trace::Trace& trace) {
  registry.driverList.clear();
  // Without a readable file the name from the last request still stands.
  static_cast<void>(LoadPreferredDriver(registry, trace));
  if (!registry.preferredDriverName.empty()) {
    registry.driverList.push_back(registry.preferredDriverName);
  }
  return static_cast<int>(registry.driverList.size());
}

int AppendSearchHits(DriverRegistry& registry) {
  if (auto folder = LibraryFolder()) {
    AppendFolderDrivers(registry.driverList, *folder,
                        registry.preferredDriverName);
  }
  return static_cast<int>(registry.driverList.size());
}

platform::Result<> SavePreferredDriver(DriverRegistry& registry,
                                       const std::string& listedName) {
  if (platform::NamesEqual(listedName, registry.preferredDriverName)) {
    return platform::Done{};
  }
  auto folder = LibraryFolder();
  platform::Result<> saved =
      folder ? WriteRememberedDriver(*folder, listedName)
             : platform::Failure{platform::Failure::kFailed,
                                 "the library's folder is not known"};
  // A folder the host may not write to: the process still remembers the
  // name as if it had read it back, and a failed read keeps it.
  if (!saved) {
    registry.preferredDriverName =
        RememberedDriverName(RememberedBytes(listedName));
  }
  return saved;
}

}  // namespace vorn
