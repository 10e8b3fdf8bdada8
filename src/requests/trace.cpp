// SPDX-License-Identifier: Apache-2.0
#include "requests/trace.h"

#include <atomic>
#include <chrono>

#include "core/trace_line.h"
#include "core/trace_switch.h"
#include "platform/platform.h"
#include "platform/trace_output.h"
#include "requests/paths.h"

namespace vorn::trace {

// Constant-initialised, so a hook that runs before readAtLoad is constructed finds tracing off.
bool tracing = false;

namespace {

// Long enough for a busy writer, short enough that a stuck one costs a
// request little: the line is then dropped and counted.
constexpr int kLockWaitMilliseconds = 200;

// Must stay above readAtLoad: objects in one file are constructed in order, and a later
// construction could wipe what was read. Nothing writes it after load, so hooks on several threads
// read it without a lock.
TraceSwitch chosen;
std::atomic<long long> droppedLines{0};
std::atomic<bool> problemShown{false};

TraceSwitch ReadSwitch() {
  // Read by a constructor, before the entry point notes the library's
  // module, so the module is found from an address inside it.
  static const char self = 0;
  auto directory = ModuleFolder(platform::ModuleOfAddress(&self));
  std::optional<std::string> file;
  if (directory) {
    auto bytes =
        platform::ReadShared(*directory + kSwitchFileName, kSwitchFileMax);
    if (bytes) file = std::move(*bytes);
  }
  return ChooseSwitch(platform::EnvironmentValue(kSwitchVariable), file);
}

// Read once, as the loader maps the library.
struct ReadAtLoad {
  ReadAtLoad() noexcept {
    if (!kHooks) return;
    try {
      chosen = ReadSwitch();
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
      tracing = chosen.sink != Sink::kOff;
    } catch (...) {
      tracing = false;
    }
  }
};
const ReadAtLoad readAtLoad;

LineBuilder Line(std::string_view event) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return LineBuilder(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count(),
      platform::ProcessId(), platform::ThreadId(), event);
}

// Said once per process on the debug channel, the one place left to say it.
void ShowProblem(const std::string& problem) {
  if (problemShown.exchange(true)) return;
  platform::WriteDebugChannel("VornManage trace: cannot write " + chosen.path +
                              ": " + problem + "\n");
}

void Emit(LineBuilder& line) noexcept {
  try {
    long long dropped = droppedLines.exchange(0);
    if (dropped > 0) line.Add("dropped-before", dropped);
    const std::string text = line.Finish();
    if (chosen.sink == Sink::kDebugChannel) {
      platform::WriteDebugChannel(text);
      return;
    }
    platform::Result<> appended =
        platform::AppendLocked(platform::LocationName(chosen.path), text,
                               chosen.maxBytes, kLockWaitMilliseconds);
    if (appended) return;
    droppedLines += dropped + 1;
    if (!appended.Is(platform::Failure::kBusy)) {
      ShowProblem(appended.Why().reason);
    }
  } catch (...) {
  }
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

// Steady, unlike the wall clock in Line: setting the system time cannot make a duration negative.
Stamp Clock() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Request::Begin(const char* exportName,
                    std::initializer_list<Count> arguments) {
  try {
    // Stored before anything that can throw, so End still has the name and start if the call line
    // is lost. Only the pointer is kept: the text must outlive this object.
    exportName_ = exportName;
    started_ = Clock();
    LineBuilder line = Line("call");
    line.Add("export", exportName);
    for (const Count& argument : arguments) {
      line.Add(argument.key, argument.value);
    }
    Emit(line);
  } catch (...) {
  }
}

void Request::End(int result) {
  try {
    LineBuilder line = Line("done");
    line.Add("export", exportName_).Add("result", result);
    if (cached_) line.Add("from", "cache");
    Emit(Took(line, started_));
  } catch (...) {
  }
}

// Writes a single line for the whole call, with no elapsed time; the result is fixed at 0.
void CacheHit(int fileId, int fileLength) noexcept {
  try {
    LineBuilder line = Line("done");
    line.Add("export", "ManagerReadKey")
        .Add("file", fileId)
        .Add("length", fileLength)
        .Add("result", 0)
        .Add("from", "cache");
    Emit(line);
  } catch (...) {
  }
}

void ListedOut(const char* from, const std::vector<std::string>& names,
               Stamp started) noexcept {
  try {
    LineBuilder line = Line("listed");
    line.Add("from", from)
        .Add("count", static_cast<long long>(names.size()))
        .Add("names", Joined(names));
    Emit(Took(line, started));
  } catch (...) {
  }
}

void RememberedReadOut(const platform::Result<std::string>& bytes) noexcept {
  try {
    LineBuilder line = Line("remembered");
    const std::string name =
        bytes ? RememberedDriverName(*bytes) : std::string();
    if (!bytes) {
      line.Add("state", "unread").Add("reason", bytes.Why().reason);
    } else if (bytes->empty()) {
      line.Add("state", "empty");
    } else if (name.empty()) {
      line.Add("state", "no-plain-name");
    } else {
      line.Add("state", "read").Add("name", name);
    }
    Emit(line);
  } catch (...) {
  }
}

void RememberedSaveOut(const DriverRegistry& registry,
                       const std::string& listedName,
                       const platform::Result<>& saved) noexcept {
  try {
    LineBuilder line = Line("saved");
    line.Add("driver", listedName);
    if (!saved) {
      line.Add("state", "failed").Add("reason", saved.Why().reason);
    } else if (platform::NamesEqual(listedName, registry.preferredDriverName)) {
      line.Add("state", "unchanged");
    } else {
      line.Add("state", "written");
    }
    Emit(line);
  } catch (...) {
  }
}

void LoadOut(const std::string& listedName,
             const platform::LoadedModule& module, Stamp started) noexcept {
  try {
    LineBuilder line = Line("load");
    line.Add("driver", listedName)
        .Add("result", module.IsLoaded() ? "loaded" : "failed");
    if (!module.IsLoaded()) line.Add("reason", module.LoadError());
    Emit(Took(line, started));
  } catch (...) {
  }
}

void HandshakeOut(const std::string& listedName, const char* verdict,
                  Stamp started) noexcept {
  try {
    LineBuilder line = Line("handshake");
    line.Add("driver", listedName);
    // Compares the text, not the pointers; the word must match the one VerifyKeyDriver passes.
    if (std::string_view(verdict) == "accepted") {
      line.Add("result", "accepted");
    } else {
      line.Add("result", "refused").Add("why", verdict);
    }
    Emit(Took(line, started));
  } catch (...) {
  }
}

void OperationOut(const std::string& listedName, std::optional<int> code,
                  Stamp started) noexcept {
  try {
    LineBuilder line = Line("operation");
    line.Add("driver", listedName);
    // Tests whether there is a code, not its value: a code of 0 is logged as a result.
    if (code) {
      line.Add("result", *code);
    } else {
      line.Add("result", "no-export");
    }
    Emit(Took(line, started));
  } catch (...) {
  }
}

void DriverTextOut(std::string_view text) noexcept {
  try {
    LineBuilder line = Line("driver-text");
    // Unless the switch asks for driver texts, only their length is logged.
    if (chosen.driverTexts) {
      line.Add("text", text);
    } else {
      line.Add("length", static_cast<long long>(text.size()));
    }
    Emit(line);
  } catch (...) {
  }
}

}  // namespace vorn::trace
