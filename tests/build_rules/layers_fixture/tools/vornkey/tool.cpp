// The tool reaches past the rules into a request's work.
#include "requests/dispatch.h"
#include "core/error_text.h"
