#include "platform/platform.h"

namespace vorn::platform {

// Found from an address inside this library, the map names our own file
// under any name it was loaded by. Taken on first use, which the shared
// block's set-up makes as the loader maps us, whatever the order in which
// the loader runs our initialisers.
ModuleHandle LibraryModule() {
  static const ModuleHandle self =
      ModuleOfAddress(reinterpret_cast<const void*>(&LibraryModule));
  return self;
}

}  // namespace vorn::platform
