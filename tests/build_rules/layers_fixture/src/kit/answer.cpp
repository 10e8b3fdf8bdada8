// Sideways: the kit includes the module proof.
#include "module_proof/module_proof.h"
#include "core/des_key_schedule.h"
