// SPDX-License-Identifier: Apache-2.0
// The request trace: what the library did, one line per event, for the
// person who supports a host. It only watches: no result, error text or
// call order depends on it. Its switch is read once, as the library is
// loaded, into the process's one Trace (src/api/), which is handed to each
// hook (trace/hooks.h); when off, a hook is one test of its flag.
//
// Never handed to it: key-file bytes, key ids, values passed through to
// drivers, write payloads, challenge answers, proof strings.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "core/trace_line.h"
#include "core/trace_switch.h"

namespace vorn::trace {

// 0 only in the benchmark's trace-off floor: every hook compiles to nothing.
#ifndef VORN_TRACE_HOOKS
#define VORN_TRACE_HOOKS 1
#endif
inline constexpr bool kHooks = VORN_TRACE_HOOKS != 0;

// The switch from the environment or from the switch file in `folder` (the
// library's, trailing separator included; nullopt when it cannot be told).
// A target the trace may not write is refused here, once, on the debug
// channel, and the switch is then off.
TraceSwitch ReadSwitch(const std::optional<std::string>& folder) noexcept;

// Where the lines go, and what is counted between them.
class Trace {
 public:
  explicit Trace(TraceSwitch chosen) noexcept;
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  bool On() const { return kHooks && on_; }
  bool KeepsDriverTexts() const { return chosen_.driverTexts; }
  // A line that cannot be written is dropped and counted on the next.
  void Emit(LineBuilder& line) noexcept;

 private:
  void ShowWriteFailure(const std::string& reason);

  bool on_;  // first: the cache hit tests it
  TraceSwitch chosen_;
  std::atomic<long long> droppedLines_{0};
  std::atomic<bool> writeFailureShown_{false};
};

}  // namespace vorn::trace
