// SPDX-License-Identifier: Apache-2.0
// A module file read the bounded way: its size first, then at most
// kModuleBytesMax of it (only its head when it is larger), without waiting
// on a FIFO or device in its place.
#pragma once

#include <string>

#include "module_image.h"

namespace vornkey {

using ModuleSymbols = ModuleImage;

// kind.format is kUnreadable when no regular file could be read.
ModuleSymbols ReadModuleSymbols(const std::string& path);

}  // namespace vornkey
