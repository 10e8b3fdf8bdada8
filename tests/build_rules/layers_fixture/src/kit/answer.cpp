// Sideways: the kit includes the admission layer.
#include "admission/module_proof.h"
#include "core/des_key_schedule.h"
