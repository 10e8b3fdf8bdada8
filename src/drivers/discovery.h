// Which drivers a request tries, in which order, and the remembered one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

inline constexpr std::size_t kRememberedNameMax = 200;

struct DriverRegistry {
  std::vector<std::string> driverList;  // DriverList
  std::string preferredDriverName;      // PreferredDriverName
};

// The process-wide list and preferred name, empty at load.
DriverRegistry& Drivers();

// The remembered name taken from the bytes of "tempfile.key": up to the
// first zero byte. A name that is not a plain file name could steer the
// loader outside the driver folder, so it counts as no name at all.
std::string RememberedNameFromBytes(std::string_view bytes);

// The whole list: the remembered driver, then the folder's other matches.
int DiscoverDrivers(DriverRegistry& registry);
// The two halves of it, for a caller that searches the folder only when
// the remembered driver does not serve.
int ListPreferredDriver(DriverRegistry& registry);
int AppendSearchHits(DriverRegistry& registry);
int LoadPreferredDriver(DriverRegistry& registry);
int SavePreferredDriver(const DriverRegistry& registry,
                        const std::string& listedName);

}  // namespace vorn
