// SPDX-License-Identifier: Apache-2.0
#include "probes/process_probe.h"

namespace vorn::platform {

std::string Describe(const ProcessFigures& figures) {
  return std::to_string(figures.handles) + " handles, " +
         std::to_string(figures.privateBytes / 1024) + " KiB private";
}

}  // namespace vorn::platform
