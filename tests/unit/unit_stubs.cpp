// The unit tests run the core inside a test program, not the library: the
// program itself stands in for the library's module, and a private block
// for the shared one.
#include "cache/shared_file_cache.h"
#include "platform/platform.h"

namespace vorn {
SharedFileCache& SharedBlock() {
  static SharedFileCache block = kFreshSharedFileCache;
  return block;
}
namespace platform {
ModuleHandle LibraryModule() { return nullptr; }
}  // namespace platform
}  // namespace vorn
