// A driver reaches into the probes the library never links.
#include "platform/platform.h"
#include "probes/process_probe.h"
