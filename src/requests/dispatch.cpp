// SPDX-License-Identifier: Apache-2.0
#include "requests/dispatch.h"

#include <cstring>

#include "requests/handshake.h"
#include "requests/paths.h"
#include "trace/hooks.h"
#include "vorn_driver.h"
#include "vornmanage.h"

namespace vorn {

namespace {

void AppendDriverText(const platform::LoadedModule& module,
                      ErrorTextBuffer& errors, trace::Trace& trace) {
  auto getText = module.Find<VornDriverGetLastErrStr>("GetLastErrStr");
  if (!getText) return;
  char text[VORN_DRIVER_TEXT_SIZE] = {};
  int size = VORN_DRIVER_TEXT_SIZE;
  getText(text, &size);
  // A driver may fill the buffer without a terminator: stop at its end.
  std::string_view given(text, strnlen(text, sizeof text));
  AppendErrorText(errors, given);
  trace::DriverText(trace, given);
}

// The accepted driver's call and, when it fails, its text.
void CallDriver(const platform::LoadedModule& module,
                const std::string& listedName, const DriverOperation& operation,
                AfterSuccess after, DriverRegistry& registry,
                ErrorTextBuffer& errors, trace::Trace& trace, int& result) {
  trace::Stamp calling = trace::Start(trace);
  std::optional<int> code = operation(module);
  trace::Operation(trace, listedName, code, calling);
  if (!code) return;
  result = *code;
  if (result == 0) {
    if (after == AfterSuccess::kSavePreferred) {
      // The request is served either way; a name not saved costs only the
      // next request a search of the folder.
      const platform::Result<> saved =
          SavePreferredDriver(registry, listedName);
      trace::RememberedSave(trace, listedName, registry.preferredDriverName,
                            saved);
    }
    return;
  }
  AppendDriverText(module, errors, trace);
}

// One attempt: load, verify, call, collect the text, release on scope exit.
void TryDriver(const std::string& listedName, const DriverOperation& operation,
               AfterSuccess after, DriverRegistry& registry,
               ErrorTextBuffer& errors, trace::Trace& trace, int& result) {
  auto path = DriverFilePath(listedName);
  if (!path) return;
  trace::Stamp loading = trace::Start(trace);
  platform::LoadedModule module(*path);
  trace::Load(trace, listedName, module, loading);
  if (!module.IsLoaded()) {
    AppendErrorText(errors, "load " + listedName + " error");
    return;
  }
  // Caught while the driver is still loaded: the exception's own code may
  // lie in it. The next driver is tried as after any other failure.
  try {
    if (!VerifyKeyDriver(module, listedName, registry.expectedProof, errors,
                         trace)) {
      return;
    }
    CallDriver(module, listedName, operation, after, registry, errors, trace,
               result);
  } catch (...) {
    AppendErrorText(errors, listedName + " threw an exception");
  }
}

}  // namespace

int DispatchToDrivers(const DriverOperation& operation, AfterSuccess after,
                      DriverRegistry& registry, ErrorTextBuffer& errors,
                      trace::Trace& trace) {
  int result = VORN_RESULT_NO_DRIVER;
  // The folder is searched only when the preferred driver does not serve:
  // the usual request then costs one load and no directory search, with the
  // same attempts in the same order as a full listing.
  bool searched = false;
  trace::Stamp listing = trace::Start(trace);
  if (ListPreferredDriver(registry, trace) == 0) {
    AppendSearchHits(registry);
    searched = true;
  }
  trace::Listed(trace, searched ? "search" : "tempfile.key",
                registry.driverList, listing);
  if (registry.driverList.empty()) {
    AppendErrorText(errors, "not find dlls.");
    return result;
  }
  // Entries are copied: a driver calling back into the library may rebuild
  // the list while we walk it.
  std::vector<std::string> listed = registry.driverList;
  for (std::size_t position = 0; position < listed.size(); ++position) {
    TryDriver(listed[position], operation, after, registry, errors, trace,
              result);
    if (result == 0) break;
    if (!searched) {
      trace::Stamp searching = trace::Start(trace);
      registry.driverList = listed;
      AppendSearchHits(registry);
      listed = registry.driverList;
      trace::Listed(trace, "search", listed, searching);
      searched = true;
    }
  }
  return result;
}

}  // namespace vorn
