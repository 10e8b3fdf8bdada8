// Into src/ by a relative path.
#include "../core/driver_list.h"
#include "admission/driver_folder.h"
