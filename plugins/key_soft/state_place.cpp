// SPDX-License-Identifier: Apache-2.0
#include "state_place.h"

#include "key_soft.h"
#include "platform/platform.h"
#include "state_file.h"

namespace key_soft {

namespace {

// "/usr/lib/./vorndll/" names the same folder as "/usr/lib/vorndll/".
std::string WithoutDotSteps(std::string path) {
  for (const char* step : {"/./", "\\.\\"}) {
    for (auto at = path.find(step); at != std::string::npos;
         at = path.find(step, at)) {
      path.erase(at, 2);
    }
  }
  return path;
}

vorn::platform::Location InFolder(std::string folder) {
  if (folder.back() != '/' && folder.back() != '\\') {
    folder += vorn::platform::PlatformNaming().separator;
  }
  return vorn::platform::Location::FromSystem(WithoutDotSteps(folder) +
                                              KEY_SOFT_STATE_NAME);
}

}  // namespace

vorn::platform::Location StatePath() {
  namespace platform = vorn::platform;
  if (std::string chosen =
          platform::EnvironmentLocation("KEY_SOFT_STATE_DIR").value_or("");
      !chosen.empty()) {
    return InFolder(chosen);
  }
  const std::string own = OwnFolder();
  if (own.empty()) return platform::LocationName(KEY_SOFT_STATE_NAME);
  if (!platform::FolderTakesFiles(platform::Location::FromSystem(own))) {
    // Nothing better when the user has no folder of their own: the write
    // beside the driver then fails and says why.
    const platform::Location user = platform::UserStateFolder();
    if (!user.Empty() && platform::MakeFolders(user)) {
      return InFolder(user.Bytes());
    }
  }
  return InFolder(own);
}

}  // namespace key_soft
