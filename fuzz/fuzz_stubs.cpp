// The targets run the core inside a fuzzing program, not the library: the
// program stands in for the library's module.
#include "platform/platform.h"

namespace vorn::platform {
ModuleHandle LibraryModule() { return nullptr; }
}  // namespace vorn::platform
