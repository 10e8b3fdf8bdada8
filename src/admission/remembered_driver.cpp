// SPDX-License-Identifier: Apache-2.0
#include "admission/remembered_driver.h"

#include "core/contract.h"
#include "core/driver_list.h"
#include "platform/platform.h"

namespace vorn {

std::string RememberedDriverPathIn(const std::string& directory) {
  return directory + kRememberedDriverFile;
}

platform::Result<std::string> ReadRememberedDriver(
    const std::string& directory) {
  return platform::ReadExcludingReaders(
      platform::Location::FromSystem(RememberedDriverPathIn(directory)),
      kRememberedNameMax);
}

std::string_view RememberedBytes(std::string_view listedName) {
  return listedName.substr(0, kRememberedNameMax);
}

platform::Result<> WriteRememberedDriver(const std::string& directory,
                                         std::string_view listedName) {
  return platform::WriteExcludingWriters(
      platform::Location::FromSystem(RememberedDriverPathIn(directory)),
      RememberedBytes(listedName));
}

std::string RememberedDriverName(std::string_view bytes) {
  std::string name = RememberedNameFromBytes(bytes);
  const std::string glob = platform::PlatformNaming().driverPatternTail + 1;
  return platform::FitsDriverPattern(name, glob) ? name : std::string();
}

}  // namespace vorn
