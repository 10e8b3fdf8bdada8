// Up: the core includes the platform.
#pragma once
#include "platform/platform.h"
