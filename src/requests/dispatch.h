// SPDX-License-Identifier: Apache-2.0
// Carries one request to the drivers in turn until one serves it.
#pragma once

#include <functional>
#include <optional>

#include "core/error_text.h"
#include "platform/platform.h"
#include "requests/discovery.h"
#include "trace/trace.h"

namespace vorn {

// Calls the request's operation in an accepted driver; nullopt when the
// driver lacks the export.
using DriverOperation =
    std::function<std::optional<int>(const platform::LoadedModule&)>;

enum class AfterSuccess { kNothing, kSavePreferred };

int DispatchToDrivers(const DriverOperation& operation, AfterSuccess after,
                      DriverRegistry& registry, ErrorTextBuffer& errors,
                      trace::Trace& trace);

template <typename Function, typename... Args>
DriverOperation CallExport(const char* exportName, Args... args) {
  return [=](const platform::LoadedModule& module) -> std::optional<int> {
    auto entry = module.Find<Function>(exportName);
    if (!entry) return std::nullopt;
    return entry(args...);
  };
}

}  // namespace vorn
