#include "drivers/dispatch.h"

#include <cstring>

#include "api/paths.h"
#include "auth/handshake.h"
#include "vorn_driver.h"
#include "vornmanage.h"

namespace vorn {

inline constexpr std::size_t kDriverTextSize = 1024;

namespace {

void AppendDriverText(const platform::LoadedModule& module,
                      ErrorTextBuffer& errors) {
  auto getText = module.Find<VornDriverGetLastErrStr>("GetLastErrStr");
  if (!getText) return;
  char text[kDriverTextSize] = {};
  int size = static_cast<int>(kDriverTextSize);
  getText(text, &size);
  // A driver may fill the buffer without a terminator: stop at its end.
  AppendErrorText(errors, std::string_view(text, strnlen(text, sizeof text)));
}

// One attempt: load, verify, call, collect the text, release on scope exit.
void TryDriver(const std::string& listedName, const DriverOperation& operation,
               AfterSuccess after, DriverRegistry& registry,
               ErrorTextBuffer& errors, int& result) {
  auto path = DriverFilePath(listedName);
  if (!path) return;
  platform::LoadedModule module(*path);
  if (!module.IsLoaded()) {
    AppendErrorText(errors, "load " + listedName + " error");
    return;
  }
  if (!VerifyKeyDriver(module, listedName, errors)) return;
  std::optional<int> code = operation(module);
  if (!code) return;
  result = *code;
  if (result == 0) {
    if (after == AfterSuccess::kSavePreferred) {
      SavePreferredDriver(registry, listedName);
    }
    return;
  }
  AppendDriverText(module, errors);
}

}  // namespace

int DispatchToDrivers(const DriverOperation& operation, AfterSuccess after,
                      DriverRegistry& registry, ErrorTextBuffer& errors) {
  int result = VORN_RESULT_NO_DRIVER;
  // The folder is searched only when the remembered driver does not serve:
  // the usual request then costs one load and no directory search, with the
  // same attempts in the same order as a full listing.
  bool searched = false;
  if (ListPreferredDriver(registry) == 0) {
    AppendSearchHits(registry);
    searched = true;
  }
  if (registry.driverList.empty()) {
    AppendErrorText(errors, "not find dlls.");
    return result;
  }
  // Entries are copied: a driver calling back into the library may rebuild
  // the list while we walk it.
  std::vector<std::string> listed = registry.driverList;
  for (std::size_t position = 0; position < listed.size(); ++position) {
    TryDriver(listed[position], operation, after, registry, errors, result);
    if (result == 0) break;
    if (!searched) {
      registry.driverList = listed;
      AppendSearchHits(registry);
      listed = registry.driverList;
      searched = true;
    }
  }
  return result;
}

}  // namespace vorn
