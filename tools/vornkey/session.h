// SPDX-License-Identifier: Apache-2.0
// What the commands of one run share: the library, loaded once, so that
// chained commands see one error text and one cache.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host_library.h"

namespace vornkey {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;     // a request or the check failed
inline constexpr int kExitUsage = 2;      // the command line is wrong
inline constexpr int kExitNoLibrary = 3;  // the library or an export is missing

using Args = std::vector<std::string>;

void Line(const std::string& text);

class Session {
 public:
  explicit Session(std::string libraryPath)
      : libraryPath_(std::move(libraryPath)) {}

  const std::string& LibraryPath() const { return libraryPath_; }
  // Loads the library on first use; null, with the loader's reason
  // printed, when it does not load.
  const HostLibrary* Library();
  // Loads it without a word, for commands that go on without it.
  const HostLibrary& LibraryQuietly();

 private:
  std::string libraryPath_;
  std::unique_ptr<HostLibrary> library_;
};

// "<command> failed: result N NAME", then the whole error text.
int ReportFailure(const HostLibrary& library, const std::string& command,
                  int result);
// Every message of the error text on its own "error text: " line.
void PrintErrorText(const HostLibrary& library);
// The library's name for a result code, or what the code is.
std::string ResultName(int result);

}  // namespace vornkey
