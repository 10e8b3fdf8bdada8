// SPDX-License-Identifier: Apache-2.0
#include "host_library.h"

#include <cstdio>

namespace vornkey {

std::string HostLibrary::LoadedPath() const {
  return vorn::platform::ModuleLocation(module_.Handle()).value_or(path_);
}

void HostLibrary::ReportMissing(const char* name) const {
  std::printf("vornkey: %s has no export %s\n",
              vorn::platform::LocationText(path_).c_str(), name);
}

std::string HostLibrary::ErrorText() const {
  auto getText = Find<decltype(&::GetLastErrStr)>("GetLastErrStr");
  if (!getText) return {};
  // The null buffer asks for the size, which counts the closing zero: a size of 6 leaves 5
  // characters of text.
  int size = 0;
  getText(nullptr, &size);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  getText(text.data(), &size);
  text.resize(size > 0 ? static_cast<std::size_t>(size - 1) : 0);
  return text;
}

}  // namespace vornkey
