// SPDX-License-Identifier: Apache-2.0
#include "machine_hint.h"

#include "platform/platform.h"

namespace vornkey {

namespace {

std::string FileName(const std::string& path) {
  std::size_t cut = vorn::platform::LastSeparator(path);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::optional<std::string> DriverMachineHint(const std::string& listedName,
                                             const BinaryKind& driver,
                                             const BinaryKind& library) {
  // A 64-bit driver beside a 64-bit library is fine for its hosts, yet a 32-bit vornkey cannot
  // load it. The advice is then to run the other vornkey, not to replace the driver.
  if (SameMachine(driver, library)) {
    // Right for the library, but this vornkey is of the other width.
    const BinaryKind own = OwnKind();
    if (SameMachine(driver, own)) return std::nullopt;
    return listedName + " is built for the library's machine (" +
           Describe(driver) + "), which vornkey (" + Describe(own) +
           ") cannot load; run the " + Describe(driver) +
           " vornkey to check it";
  }
  return listedName + " is a " + Describe(driver) +
         " driver and the library is " + Describe(library) +
         ": a library loads only drivers built for its own machine; install "
         "the " +
         Describe(library) + " build of " + listedName;
}

std::optional<std::string> LibraryMachineHint(const std::string& path) {
  const BinaryKind library = ReadBinaryKind(path);
  const BinaryKind own = OwnKind();
  // A file of another format, or an unreadable one, gets no hint, as the machine is not what is
  // wrong with it.
  if (library.format != own.format || SameMachine(library, own))
    return std::nullopt;
  return FileName(path) + " is a " + Describe(library) +
         " library and vornkey is " + Describe(own) +
         ": a program loads only libraries built for its own machine; use "
         "the " +
         Describe(library) + " vornkey with it, and give a " + Describe(own) +
         " host the " + Describe(own) + " library";
}

}  // namespace vornkey
