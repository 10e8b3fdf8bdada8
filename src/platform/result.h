// SPDX-License-Identifier: Apache-2.0
// The one shape of what a call of the seam gives back: its value, or why it
// has none, in words taken at the very call that failed (a later look at
// the system's last error may see another call's).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vorn::platform {

struct Failure {
  // kMissing: there was no file to read; kBusy: another process held the
  // lock past the wait; kFailed: anything else.
  enum Kind { kFailed, kMissing, kBusy } kind = kFailed;
  std::string reason;  // the system's words, or what was refused and why
};

// The value of a call that gives nothing but whether it worked.
struct Done {};

template <typename Value = Done>
class [[nodiscard]] Result {
 public:
  Result(Value value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}

  explicit operator bool() const { return value_.has_value(); }
  const Value& operator*() const { return *value_; }
  Value& operator*() { return *value_; }
  const Value* operator->() const { return &*value_; }
  // What went wrong; empty words when the call worked.
  const Failure& Why() const { return failure_; }
  bool Is(Failure::Kind kind) const { return !value_ && failure_.kind == kind; }

 private:
  std::optional<Value> value_;
  Failure failure_;
};

}  // namespace vorn::platform
