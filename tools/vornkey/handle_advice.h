// SPDX-License-Identifier: Apache-2.0
// What a driver maker should do about open handles that grow with each
// load, naming the cause where the driver's file shows it.
#pragma once

#include <string>

namespace vornkey {

std::string HandleLeakAdvice(const std::string& driverPath);

}  // namespace vornkey
