// SPDX-License-Identifier: Apache-2.0
#include "platform/shared_block.h"

namespace {
// The loader gives every process that maps this image the same copy of
// this section; its stored contents are the fresh block.
__attribute__((section("MySectio"), shared, aligned(4)))
vorn::SharedFileCache sharedFileCache = vorn::kFreshSharedFileCache;
}  // namespace

namespace vorn {
SharedFileCache& SharedBlock() { return sharedFileCache; }
}  // namespace vorn
