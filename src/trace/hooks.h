// SPDX-License-Identifier: Apache-2.0
// The trace's hooks: each takes the process's Trace and the plain values
// its line records, and is one test of the trace's flag when it is off.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "trace/trace.h"

namespace vorn::trace {

using Stamp = std::int64_t;  // steady nanoseconds; 0 when off
Stamp Clock();
inline Stamp Start(const Trace& trace) { return trace.On() ? Clock() : 0; }

struct Count {
  const char* key;
  long long value;
};

// One export call: a line as it starts, one with its result as it ends.
class ExportCall {
 public:
  ExportCall(Trace& trace, const char* exportName,
             std::initializer_list<Count> arguments = {})
      : trace_(trace) {
    if (trace_.On()) Begin(exportName, arguments);
  }
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;
  // Another thread stored the file while this one waited for the lock.
  void ServedFromCache() { cached_ = true; }
  int Done(int result) {
    if (trace_.On()) End(result);
    return result;
  }

 private:
  void Begin(const char* exportName, std::initializer_list<Count> arguments);
  void End(int result);

  Trace& trace_;
  const char* exportName_ = "";
  Stamp started_ = 0;
  bool cached_ = false;
};

// Out of line, for the hit path: called only when On().
[[gnu::noinline]] void CacheHit(Trace& trace, int fileId,
                                int fileLength) noexcept;

void ListedOut(Trace& trace, const char* from,
               const std::vector<std::string>& names, Stamp started) noexcept;
inline void Listed(Trace& trace, const char* from,
                   const std::vector<std::string>& names, Stamp started) {
  if (trace.On()) ListedOut(trace, from, names, started);
}

// Why "tempfile.key" gave a name or none: its bytes, nullopt when unread
// (the system's last error then says why), and the name they remember.
void RememberedReadOut(Trace& trace, const platform::Result<std::string>& bytes,
                       const std::string& name) noexcept;
inline void RememberedRead(Trace& trace,
                           const platform::Result<std::string>& bytes,
                           const std::string& name) {
  if (trace.On()) RememberedReadOut(trace, bytes, name);
}

// After the save of the serving driver's name: unchanged (the process's
// preferred name, as the save left it, was already that name), written, or
// failed and why.
void RememberedSaveOut(Trace& trace, const std::string& listedName,
                       const std::string& preferredName,
                       const platform::Result<>& saved) noexcept;
inline void RememberedSave(Trace& trace, const std::string& listedName,
                           const std::string& preferredName,
                           const platform::Result<>& saved) {
  if (trace.On()) RememberedSaveOut(trace, listedName, preferredName, saved);
}

void LoadOut(Trace& trace, const std::string& listedName,
             const platform::LoadedModule& module, Stamp started) noexcept;
inline void Load(Trace& trace, const std::string& listedName,
                 const platform::LoadedModule& module, Stamp started) {
  if (trace.On()) LoadOut(trace, listedName, module, started);
}

// verdict: "accepted" or why the driver was refused.
void HandshakeOut(Trace& trace, const std::string& listedName,
                  const char* verdict, Stamp started) noexcept;
inline void Handshake(Trace& trace, const std::string& listedName,
                      const char* verdict, Stamp started) {
  if (trace.On()) HandshakeOut(trace, listedName, verdict, started);
}

// code: nullopt when the driver lacks the request's export.
void OperationOut(Trace& trace, const std::string& listedName,
                  std::optional<int> code, Stamp started) noexcept;
inline void Operation(Trace& trace, const std::string& listedName,
                      std::optional<int> code, Stamp started) {
  if (trace.On()) OperationOut(trace, listedName, code, started);
}

void DriverTextOut(Trace& trace, std::string_view text) noexcept;
inline void DriverText(Trace& trace, std::string_view text) {
  if (trace.On()) DriverTextOut(trace, text);
}

}  // namespace vorn::trace
