// SPDX-License-Identifier: Apache-2.0
// The request trace: what the library did, one line per event, for the
// person who supports a host. It only watches: no result, error text or
// call order depends on it. The switch is read once, as the library is
// loaded; when off, each hook below is one test of a flag.
//
// Never handed to it: key-file bytes, key ids, values passed through to
// drivers, write payloads, challenge answers, proof strings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "requests/discovery.h"

namespace vorn::trace {

// 0 only in the benchmark's trace-off floor: every hook compiles to nothing.
#ifndef VORN_TRACE_HOOKS
#define VORN_TRACE_HOOKS 1
#endif
inline constexpr bool kHooks = VORN_TRACE_HOOKS != 0;

extern bool tracing;
inline bool On() { return kHooks && tracing; }

using Stamp = std::int64_t;  // steady nanoseconds; 0 when off
Stamp Clock();
inline Stamp Start() { return On() ? Clock() : 0; }

struct Count {
  const char* key;
  long long value;
};

// One export call: a line as it starts, one with its result as it ends.
class Request {
 public:
  explicit Request(const char* exportName,
                   std::initializer_list<Count> arguments = {}) {
    if (On()) Begin(exportName, arguments);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  // Another thread stored the file while this one waited for the lock.
  void ServedFromCache() { cached_ = true; }
  int Done(int result) {
    if (On()) End(result);
    return result;
  }

 private:
  void Begin(const char* exportName, std::initializer_list<Count> arguments);
  void End(int result);

  const char* exportName_ = "";
  Stamp started_ = 0;
  bool cached_ = false;
};

// Out of line, for the hit path: called only when On().
[[gnu::noinline]] void CacheHit(int fileId, int fileLength) noexcept;

void ListedOut(const char* from, const std::vector<std::string>& names,
               Stamp started) noexcept;
inline void Listed(const char* from, const std::vector<std::string>& names,
                   Stamp started) {
  if (On()) ListedOut(from, names, started);
}

// Why "tempfile.key" gave a name or none.
void RememberedReadOut(const platform::Result<std::string>& bytes) noexcept;
inline void RememberedRead(const platform::Result<std::string>& bytes) {
  if (On()) RememberedReadOut(bytes);
}

// After SavePreferredDriver: unchanged, written, or failed and why.
void RememberedSaveOut(const DriverRegistry& registry,
                       const std::string& listedName,
                       const platform::Result<>& saved) noexcept;
inline void RememberedSave(const DriverRegistry& registry,
                           const std::string& listedName,
                           const platform::Result<>& saved) {
  if (On()) RememberedSaveOut(registry, listedName, saved);
}

void LoadOut(const std::string& listedName,
             const platform::LoadedModule& module, Stamp started) noexcept;
inline void Load(const std::string& listedName,
                 const platform::LoadedModule& module, Stamp started) {
  if (On()) LoadOut(listedName, module, started);
}

// verdict: "accepted" or why the driver was refused.
void HandshakeOut(const std::string& listedName, const char* verdict,
                  Stamp started) noexcept;
inline void Handshake(const std::string& listedName, const char* verdict,
                      Stamp started) {
  if (On()) HandshakeOut(listedName, verdict, started);
}

// code: nullopt when the driver lacks the request's export.
void OperationOut(const std::string& listedName, std::optional<int> code,
                  Stamp started) noexcept;
inline void Operation(const std::string& listedName, std::optional<int> code,
                      Stamp started) {
  if (On()) OperationOut(listedName, code, started);
}

void DriverTextOut(std::string_view text) noexcept;
inline void DriverText(std::string_view text) {
  if (On()) DriverTextOut(text);
}

}  // namespace vorn::trace
