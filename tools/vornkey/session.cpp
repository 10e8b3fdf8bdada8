// SPDX-License-Identifier: Apache-2.0
#include "session.h"

#include <cstdio>

#include "machine_hint.h"
#include "text.h"

namespace vornkey {

void Line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

const HostLibrary& Session::LibraryQuietly() {
  // A library that failed to load is kept too, so later calls report the same failure without
  // building another.
  if (!library_) library_ = std::make_unique<HostLibrary>(libraryPath_);
  return *library_;
}

const HostLibrary* Session::Library() {
  const HostLibrary& library = LibraryQuietly();
  if (library.IsLoaded()) return &library;
  Line("vornkey: cannot load library " +
       vorn::platform::LocationText(libraryPath_) + ": " + library.LoadError());
  if (auto hint = LibraryMachineHint(libraryPath_)) {
    Line("vornkey: hint: " + *hint);
  }
  return nullptr;
}

std::string ResultName(int result) {
  switch (result) {
    case VORN_RESULT_NO_DRIVER:
      return "VORN_RESULT_NO_DRIVER (no driver)";
    case VORN_RESULT_NULL_BUFFER:
      return "VORN_RESULT_NULL_BUFFER (null buffer)";
    case VORN_RESULT_BAD_PARAM:
      return "VORN_RESULT_BAD_PARAM (bad argument)";
    default:
      return "(the driver's own code)";
  }
}

void PrintErrorText(const HostLibrary& library) {
  std::vector<std::string> messages = Messages(library.ErrorText());
  // Empty error text still gets a line, so the output shows that there was no message.
  if (messages.empty()) Line("error text: (empty)");
  for (const std::string& message : messages) Line("error text: " + message);
}

int ReportFailure(const HostLibrary& library, const std::string& command,
                  int result) {
  Line(command + " failed: result " + std::to_string(result) + " " +
       ResultName(result));
  PrintErrorText(library);
  return kExitFailed;
}

}  // namespace vornkey
