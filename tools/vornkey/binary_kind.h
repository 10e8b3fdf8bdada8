// SPDX-License-Identifier: Apache-2.0
// What machine a module file was built for, read from its header, so a
// refused load can be explained.
#pragma once

#include <string>

#include "module_image.h"

namespace vornkey {

BinaryKind ReadBinaryKind(const std::string& path);
// The machine this program runs as: the one every module it loads must have.
BinaryKind OwnKind();
// "32-bit i386", "64-bit x64", ...
std::string Describe(const BinaryKind& kind);
bool SameMachine(const BinaryKind& a, const BinaryKind& b);

}  // namespace vornkey
