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
  if (DiscoverDrivers(registry) == 0) {
    AppendErrorText(errors, "not find dlls.");
    return result;
  }
  // Entries are copied: a driver calling back into the library may rebuild
  // the list while we walk it.
  const std::vector<std::string> listed = registry.driverList;
  for (const std::string& listedName : listed) {
    TryDriver(listedName, operation, after, registry, errors, result);
    if (result == 0) break;
  }
  return result;
}

}  // namespace vorn
