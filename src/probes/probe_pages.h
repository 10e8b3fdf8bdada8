// SPDX-License-Identifier: Apache-2.0
// The page calls the guarded buffer stands on, and the registry of guard
// pages that a caught fault may open.
#pragma once

#include <cstddef>

namespace vorn::platform::pages {

std::size_t PageSize();
unsigned char* MapReadWrite(std::size_t bytes);  // throws when it cannot
void Forbid(unsigned char* page, std::size_t bytes);
void Allow(unsigned char* page, std::size_t bytes);
void Unmap(unsigned char* base, std::size_t bytes);

void RegisterGuard(unsigned char* page);
void UnregisterGuard(unsigned char* page);
// The registered guard page that holds `address`, or null. Safe in a fault
// handler.
unsigned char* GuardHolding(const void* address);
void MarkOpened(unsigned char* page);
bool WasOpened(const unsigned char* page);

}  // namespace vorn::platform::pages
