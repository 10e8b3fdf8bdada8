// SPDX-License-Identifier: Apache-2.0
// Apart from host_kit.cpp, so a host that never calls it links no loader
// call it does not use.
#include "kit_platform/host_kit_platform.h"
#include "vorn_host_kit.h"

extern "C" int VornLoadedLibraryIsGenuine(int number) {
  void* library = vorn::kit::LoadedLibrary();
  if (library == nullptr) return 0;
  const int genuine = VornLibraryIsGenuine(library, number);
  vorn::kit::ReleaseLoadedLibrary(library);
  return genuine;
}
