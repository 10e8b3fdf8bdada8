// Stands in for src/requests/trace.h in the library the trace benchmark
// compares against: every hook compiles to nothing, as before the trace.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace vorn::trace {

constexpr bool On() { return false; }

using Stamp = std::int64_t;
constexpr Stamp Start() { return 0; }

struct Count {
  const char* key;
  long long value;
};

class Request {
 public:
  Request(const char*, std::initializer_list<Count> = {}) {}
  void ServedFromCache() {}
  int Done(int result) { return result; }
};

inline void CacheHit(int, int) {}
template <typename... Any>
void Listed(const Any&...) {}
template <typename... Any>
void RememberedRead(const Any&...) {}
template <typename... Any>
void RememberedSave(const Any&...) {}
template <typename... Any>
void Load(const Any&...) {}
template <typename... Any>
void Handshake(const Any&...) {}
template <typename... Any>
void Operation(const Any&...) {}
template <typename... Any>
void DriverText(const Any&...) {}

}  // namespace vorn::trace
