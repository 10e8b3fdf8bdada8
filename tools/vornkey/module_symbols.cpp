// SPDX-License-Identifier: Apache-2.0
#include "module_symbols.h"

#include "probes/file_head.h"

namespace vornkey {

ModuleSymbols ReadModuleSymbols(const std::string& path) {
  // The path as the loader is given it.
  const auto head =
      vorn::platform::ReadFileHead(path, kModuleBytesMax, kModuleHeadBytes);
  if (!head) return {};
  return ReadModuleImage(head->bytes, head->size);
}

}  // namespace vornkey
