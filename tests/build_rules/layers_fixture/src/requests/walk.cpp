// Into src/ by a relative path.
#include "../core/driver_list.h"
#include "module_proof/driver_folder.h"
