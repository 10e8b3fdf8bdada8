// The runtime-free kits' seam reaches into the library's.
#include <unistd.h>

#include "platform/platform.h"
