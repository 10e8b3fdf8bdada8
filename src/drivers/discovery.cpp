/*
 * Fills the registry's driver list with the remembered driver first and the search hits after it.
 * ListPreferredDriver must run before AppendSearchHits: it clears the list and sets the name that
 * the search then skips. SavePreferredDriver writes the file that LoadPreferredDriver reads.
 */
#include "drivers/discovery.h"

#include "api/paths.h"
#include "platform/platform.h"

namespace vorn {

namespace {
bool IsPlainFileName(const std::string& name) {
  return name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}
}  // namespace

// Built on the first call; later calls return the same object.
DriverRegistry& Drivers() {
  static DriverRegistry registry;
  return registry;
}

std::string RememberedNameFromBytes(std::string_view bytes) {
  std::string name(bytes.substr(0, bytes.find('\0')));
  return IsPlainFileName(name) ? name : std::string();
}

// On 0 the name already in the registry stays. On 1 it has been replaced, perhaps by an empty name
// when the stored one was refused.
int LoadPreferredDriver(DriverRegistry& registry) {
  auto path = RememberedDriverPath();
  if (!path) return 0;
  auto bytes = platform::ReadExcludingReaders(*path, kRememberedNameMax);
  if (!bytes || bytes->empty()) return 0;
  registry.preferredDriverName = RememberedNameFromBytes(*bytes);
  return 1;
}

int ListPreferredDriver(DriverRegistry& registry) {
  registry.driverList.clear();
  LoadPreferredDriver(registry);
  if (!registry.preferredDriverName.empty()) {
    registry.driverList.push_back(registry.preferredDriverName);
  }
  return static_cast<int>(registry.driverList.size());
}

// Returns the length of the whole list, not the number of hits added.
int AppendSearchHits(DriverRegistry& registry) {
  if (auto pattern = DriverSearchPattern()) {
    for (std::string& hit : platform::ListMatches(*pattern)) {
      if (!platform::NamesEqual(hit, registry.preferredDriverName)) {
        registry.driverList.push_back(std::move(hit));
      }
    }
  }
  return static_cast<int>(registry.driverList.size());
}

int DiscoverDrivers(DriverRegistry& registry) {
  ListPreferredDriver(registry);
  return AppendSearchHits(registry);
}

// The registry is not updated, so the new name shows only after the next load. A name that is
// already preferred costs no write.
int SavePreferredDriver(const DriverRegistry& registry,
                        const std::string& listedName) {
  if (platform::NamesEqual(listedName, registry.preferredDriverName)) return 1;
  auto path = RememberedDriverPath();
  if (!path) return 0;
  std::string_view bytes(listedName);
  return platform::WriteExcludingWriters(*path,
                                         bytes.substr(0, kRememberedNameMax))
             ? 1
             : 0;
}

}  // namespace vorn
