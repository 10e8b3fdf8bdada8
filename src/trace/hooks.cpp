// SPDX-License-Identifier: Apache-2.0
#include "trace/hooks.h"

#include <chrono>

#include "platform/trace_output.h"

namespace vorn::trace {

namespace {

LineBuilder Line(std::string_view event) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return LineBuilder(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count(),
      platform::ProcessId(), platform::ThreadId(), event);
}

LineBuilder& Took(LineBuilder& line, Stamp started) {
  return line.AddMilliseconds("ms", Clock() - started);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

Stamp Clock() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ExportCall::Begin(const char* exportName,
                       std::initializer_list<Count> arguments) {
  try {
    exportName_ = exportName;
    started_ = Clock();
    LineBuilder line = Line("call");
    line.Add("export", exportName);
    for (const Count& argument : arguments) {
      line.Add(argument.key, argument.value);
    }
    trace_.Emit(line);
  } catch (...) {
  }
}

void ExportCall::End(int result) {
  try {
    LineBuilder line = Line("done");
    line.Add("export", exportName_).Add("result", result);
    if (cached_) line.Add("from", "cache");
    trace_.Emit(Took(line, started_));
  } catch (...) {
  }
}

void CacheHit(Trace& trace, int fileId, int fileLength) noexcept {
  try {
    LineBuilder line = Line("done");
    line.Add("export", "ManagerReadKey")
        .Add("file", fileId)
        .Add("length", fileLength)
        .Add("result", 0)
        .Add("from", "cache");
    trace.Emit(line);
  } catch (...) {
  }
}

void ListedOut(Trace& trace, const char* from,
               const std::vector<std::string>& names, Stamp started) noexcept {
  try {
    LineBuilder line = Line("listed");
    line.Add("from", from)
        .Add("count", static_cast<long long>(names.size()))
        .Add("names", Joined(names));
    trace.Emit(Took(line, started));
  } catch (...) {
  }
}

void RememberedReadOut(Trace& trace, const platform::Result<std::string>& bytes,
                       const std::string& name) noexcept {
  try {
    LineBuilder line = Line("remembered");
    if (!bytes) {
      line.Add("state", "unread").Add("reason", bytes.Why().reason);
    } else if (bytes->empty()) {
      line.Add("state", "empty");
    } else if (name.empty()) {
      line.Add("state", "no-plain-name");
    } else {
      line.Add("state", "read").Add("name", name);
    }
    trace.Emit(line);
  } catch (...) {
  }
}

void RememberedSaveOut(Trace& trace, const std::string& listedName,
                       const std::string& preferredName,
                       const platform::Result<>& saved) noexcept {
  try {
    LineBuilder line = Line("saved");
    line.Add("driver", listedName);
    if (!saved) {
      line.Add("state", "failed").Add("reason", saved.Why().reason);
    } else if (platform::NamesEqual(listedName, preferredName)) {
      line.Add("state", "unchanged");
    } else {
      line.Add("state", "written");
    }
    trace.Emit(line);
  } catch (...) {
  }
}

void LoadOut(Trace& trace, const std::string& listedName,
             const platform::LoadedModule& module, Stamp started) noexcept {
  try {
    LineBuilder line = Line("load");
    line.Add("driver", listedName)
        .Add("result", module.IsLoaded() ? "loaded" : "failed");
    if (!module.IsLoaded()) line.Add("reason", module.LoadError());
    trace.Emit(Took(line, started));
  } catch (...) {
  }
}

void HandshakeOut(Trace& trace, const std::string& listedName,
                  const char* verdict, Stamp started) noexcept {
  try {
    LineBuilder line = Line("handshake");
    line.Add("driver", listedName);
    if (std::string_view(verdict) == "accepted") {
      line.Add("result", "accepted");
    } else {
      line.Add("result", "refused").Add("why", verdict);
    }
    trace.Emit(Took(line, started));
  } catch (...) {
  }
}

void OperationOut(Trace& trace, const std::string& listedName,
                  std::optional<int> code, Stamp started) noexcept {
  try {
    LineBuilder line = Line("operation");
    line.Add("driver", listedName);
    if (code) {
      line.Add("result", *code);
    } else {
      line.Add("result", "no-export");
    }
    trace.Emit(Took(line, started));
  } catch (...) {
  }
}

void DriverTextOut(Trace& trace, std::string_view text) noexcept {
  try {
    LineBuilder line = Line("driver-text");
    if (trace.KeepsDriverTexts()) {
      line.Add("text", text);
    } else {
      line.Add("length", static_cast<long long>(text.size()));
    }
    trace.Emit(line);
  } catch (...) {
  }
}

}  // namespace vorn::trace
