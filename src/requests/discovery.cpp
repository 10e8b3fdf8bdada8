// SPDX-License-Identifier: Apache-2.0
#include "requests/discovery.h"

#include "platform/platform.h"
#include "requests/paths.h"
#include "trace/hooks.h"

namespace vorn {

bool LoadPreferredDriver(DriverRegistry& registry, trace::Trace& trace) {
  auto path = RememberedDriverPath();
  if (!path) return false;
  auto bytes = platform::ReadExcludingReaders(*path, kRememberedNameMax);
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
  if (auto pattern = DriverSearchPattern()) {
    AppendSearchHits(registry.driverList, platform::ListMatches(*pattern),
                     registry.preferredDriverName, platform::NamesEqual);
  }
  return static_cast<int>(registry.driverList.size());
}

bool SavePreferredDriver(DriverRegistry& registry,
                         const std::string& listedName) {
  if (platform::NamesEqual(listedName, registry.preferredDriverName)) {
    return true;
  }
  const std::string_view bytes =
      std::string_view(listedName).substr(0, kRememberedNameMax);
  auto path = RememberedDriverPath();
  if (path && platform::WriteExcludingWriters(*path, bytes)) return true;
  // A folder the host may not write to: the process still remembers the
  // name as if it had read it back, and a failed read keeps it.
  registry.preferredDriverName = RememberedDriverName(bytes);
  return false;
}

}  // namespace vorn
