// SPDX-License-Identifier: Apache-2.0
// The library as a host sees it: loaded from a path, its exports by name.
#pragma once

#include <string>

#include "platform/platform.h"
#include "vornmanage.h"

namespace vornkey {

class HostLibrary {
 public:
  explicit HostLibrary(const std::string& path) : path_(path), module_(path) {}

  bool IsLoaded() const { return module_.IsLoaded(); }
  const std::string& Path() const { return path_; }
  // The loader's own reason when it did not load.
  const std::string& LoadError() const { return module_.LoadError(); }
  // The file the loader mapped, or the given path when it tells none.
  std::string LoadedPath() const;
  vorn::platform::ModuleHandle Handle() const { return module_.Handle(); }

  // Null (and a message printed) when the library lacks the export.
  template <typename Function>
  Function Find(const char* name) const {
    auto function = module_.Find<Function>(name);
    if (!function) ReportMissing(name);
    return function;
  }

  // The whole error text, through a size query and a copy.
  std::string ErrorText() const;

 private:
  void ReportMissing(const char* name) const;

  std::string path_;
  vorn::platform::LoadedModule module_;
};

}  // namespace vornkey
