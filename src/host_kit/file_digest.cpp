// SPDX-License-Identifier: Apache-2.0
// Built as the rest of the host kit is, without the C++ runtime.
#include "host_kit/file_digest.h"

#include "kit_platform/host_kit_platform.h"

namespace vorn::kit {

namespace {

void Feed(void* context, const unsigned char* bytes, std::size_t count) {
  static_cast<Sha256*>(context)->Update(bytes, count);
}

}  // namespace

bool FileSha256(const char* path, unsigned char digest[kSha256Size]) {
  Sha256 sha;
  if (path == nullptr || !ReadRegularFile(path, Feed, &sha)) return false;
  sha.Finish(digest);
  return true;
}

bool ModuleSha256(void* module, unsigned char digest[kSha256Size]) {
  Sha256 sha;
  if (module == nullptr || !ReadModuleImage(module, Feed, &sha)) return false;
  sha.Finish(digest);
  return true;
}

}  // namespace vorn::kit
