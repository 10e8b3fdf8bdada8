// Sideways: the kit includes the module proof.
#include "admission/module_proof.h"
#include "core/des_key_schedule.h"
