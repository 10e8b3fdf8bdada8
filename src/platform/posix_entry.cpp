// SPDX-License-Identifier: Apache-2.0
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace vorn::platform {

namespace {

// The lock a fork waits for; set once, before any request.
RecursiveLock* heldAcrossFork = nullptr;

void TakeBeforeFork() { heldAcrossFork->lock(); }
void ReleaseInParent() { heldAcrossFork->unlock(); }
void RenewInChild() { heldAcrossFork->Renew(); }

// The loader names a library by the path it was given, which may be
// relative to the current folder of the moment.
std::optional<std::string> Absolute(std::optional<std::string> location) {
  if (!location || location->empty() || location->front() == '/') {
    return location;
  }
  std::string folder(256, '\0');
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder + "/" + *location;
}

}  // namespace

// Found from an address inside this library, the map names our own file
// under any name it was loaded by. Taken on first use, which the shared
// block's set-up makes as the loader maps us, whatever the order in which
// the loader runs our initialisers.
ModuleHandle LibraryModule() {
  static const ModuleHandle self =
      ModuleOfAddress(reinterpret_cast<const void*>(&LibraryModule));
  return self;
}

std::optional<std::string> LibraryLocation() {
  static const std::optional<std::string> location =
      Absolute(ModuleLocation(LibraryModule()));
  return location;
}

// The handlers go with the library when it is unloaded.
void KeepAcrossFork(RecursiveLock& lock) {
  heldAcrossFork = &lock;
  pthread_atfork(TakeBeforeFork, ReleaseInParent, RenewInChild);
}

namespace {
// Taken as the loader maps us, before the host can change its folder.
const bool locationTaken = LibraryLocation().has_value();
}  // namespace

}  // namespace vorn::platform
