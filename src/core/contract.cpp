// SPDX-License-Identifier: Apache-2.0
#include "core/contract.h"

#include <cstdio>

namespace vorn {

std::string SharedBlockName(unsigned user, unsigned long long device,
                            unsigned long long inode,
                            unsigned long long modifiedNanoseconds) {
  char name[128];
  std::snprintf(name, sizeof name, "/vornmanage-cache-%u-%llx-%llx-%llx", user,
                device, inode, modifiedNanoseconds);
  return name;
}

}  // namespace vorn
