// SPDX-License-Identifier: Apache-2.0
// A guarded function-local static: the link must refuse the module.
#include <string>

int GuardedLength(int n) {
  static const std::string text(static_cast<unsigned>(n), 'x');
  return static_cast<int>(text.size());
}
