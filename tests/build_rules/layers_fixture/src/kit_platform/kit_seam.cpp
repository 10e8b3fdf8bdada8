// The runtime-free kits' seam reaches into the library's.
#include "platform/platform.h"
#include <unistd.h>
