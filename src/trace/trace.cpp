// SPDX-License-Identifier: Apache-2.0
#include "trace/trace.h"

#include <utility>

#include "platform/platform.h"
#include "platform/trace_output.h"

namespace vorn::trace {

TraceSwitch ReadSwitch(const std::optional<std::string>& folder) noexcept {
  try {
    std::optional<std::string> file;
    if (folder) {
      auto bytes = platform::ReadShared(
          platform::Location::FromSystem(*folder + kSwitchFileName),
          kSwitchFileMax);
      if (bytes) file = std::move(*bytes);
    }
    TraceSwitch chosen =
        ChooseSwitch(platform::EnvironmentValue(kSwitchVariable), file);
    // Refused once, here: a FIFO or a device would hold every line for
    // the lock wait, a link would write into someone else's file.
    if (chosen.sink == Sink::kFile) {
      auto allowed =
          platform::TraceTargetAllowed(platform::LocationName(chosen.path));
      if (!allowed) {
        platform::WriteDebugChannel(
            "VornManage trace: off: " + allowed.Why().reason + "\n");
        chosen.sink = Sink::kOff;
      }
    }
    return chosen;
  } catch (...) {
    return TraceSwitch();
  }
}

Trace::Trace(TraceSwitch chosen) noexcept
    : on_(chosen.sink != Sink::kOff), chosen_(std::move(chosen)) {}

// Said once per process on the debug channel, the one place left to say it.
void Trace::ShowWriteFailure(const std::string& reason) {
  if (writeFailureShown_.exchange(true)) return;
  platform::WriteDebugChannel("VornManage trace: cannot write " + chosen_.path +
                              ": " + reason + "\n");
}

void Trace::Emit(LineBuilder& line) noexcept {
  try {
    long long dropped = droppedLines_.exchange(0);
    if (dropped > 0) line.Add("dropped-before", dropped);
    const std::string text = line.Finish();
    if (chosen_.sink == Sink::kDebugChannel) {
      platform::WriteDebugChannel(text);
      return;
    }
    platform::Result<> appended =
        platform::AppendLocked(platform::LocationName(chosen_.path), text,
                               chosen_.maxBytes, kLockWaitMilliseconds);
    if (appended) return;
    droppedLines_ += dropped + 1;
    if (!appended.Is(platform::Failure::kBusy)) {
      ShowWriteFailure(appended.Why().reason);
    }
  } catch (...) {
  }
}

}  // namespace vorn::trace
