// The library's seam reaches into the kits' seam and the probes.
#include <windows.h>

#include "kit_platform/kit_platform.h"
#include "probes/guarded_buffer.h"
