// A driver reaches into the probes the library never links.
#include "probes/process_probe.h"
#include "platform/platform.h"
