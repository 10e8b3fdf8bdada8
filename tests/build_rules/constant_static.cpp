// SPDX-License-Identifier: Apache-2.0
// A constant-initialised function-local static needs no guard: the link
// keeps the module.
int ConstantLength(int n) {
  static constexpr int base = 4;
  return base + n;
}
