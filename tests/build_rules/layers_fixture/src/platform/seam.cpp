// The library's seam reaches into the kits' seam and the probes.
#include "kit_platform/kit_platform.h"
#include "probes/guarded_buffer.h"
#include <windows.h>
