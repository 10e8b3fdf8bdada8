// Up: the trace looks up the driver list instead of being handed it.
#include "requests/discovery.h"
#include "platform/trace_output.h"
