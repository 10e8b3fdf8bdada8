// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "test_support.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  if (vorn::test::RunChildPartIfAsked(argc, argv, exitCode)) return exitCode;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
