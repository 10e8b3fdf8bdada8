// SPDX-License-Identifier: Apache-2.0
// Who may use a file of the test's: a mode on POSIX, a DACL on Windows
// (which Wine keeps as a mode).
#pragma once

#include "test_support.h"

namespace vorn::test {

enum class Grant {
  kOwnerOnly,    // 0600; the owner, SYSTEM and Administrators
  kOthersRead,   // 0604; and Everyone may read
  kOthersWrite,  // 0602; and Everyone may write
  kEveryone,     // 0666; no DACL at all
};

void SetGrant(const fs::path& path, Grant grant);

}  // namespace vorn::test
