// The system called from outside the seams.
#include <dlfcn.h>

#include <string>
