// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <span>

namespace vorn::des {

// One 8-byte block enciphered in place under a schedule laid out as
// DesKeySchedule::Words() is.
void EncipherUnder(std::span<const std::uint32_t, 32> words,
                   unsigned char* block);

}  // namespace vorn::des
