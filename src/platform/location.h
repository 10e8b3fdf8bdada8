// SPDX-License-Identifier: Apache-2.0
// Where a file is, as the file system takes it (UTF-8 on Windows, handed to
// the wide calls; the path's own bytes on POSIX). A type of its own, so a
// text the contract fixes in the ANSI code page (a message, a listed name, a
// proof) cannot stand where a location is wanted, nor the reverse.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vorn::platform {

class Location {
 public:
  // No location: what a seam call found none of.
  Location() = default;

  // Only the seam makes one from bytes already in the file system's form;
  // everyone else goes through LocationName (platform.h).
  static Location FromSystem(std::string bytes) {
    return Location(std::move(bytes));
  }

  // The bytes the seam hands to the file system; LocationText shows them.
  const std::string& Bytes() const { return bytes_; }
  bool Empty() const { return bytes_.empty(); }

  // A piece (a file name, a folder step) put after the location as it is:
  // the piece is already a location's text, as the constants and names
  // that went through LocationName are.
  Location Join(const Location& piece) const {
    return Location(bytes_ + piece.bytes_);
  }

  friend bool operator==(const Location& a, const Location& b) {
    return a.bytes_ == b.bytes_;
  }
  friend bool operator!=(const Location& a, const Location& b) {
    return !(a == b);
  }
  friend bool operator<(const Location& a, const Location& b) {
    return a.bytes_ < b.bytes_;
  }

 private:
  explicit Location(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
};

}  // namespace vorn::platform
