// SPDX-License-Identifier: Apache-2.0
#include <windows.h>
// windows.h first: the security headers need its types.
#include <aclapi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dacl_rule.h"
#include "guarded_file.h"
#include "platform/windows_file.h"
#include "platform/windows_system_message.h"

namespace key_pkcs11 {

namespace {

using vorn::platform::Failure;
using vorn::platform::File;
using vorn::platform::PrivateFile;

// Reads a file together with what other users may do to it, taking both from one open handle so
// that they describe the same file. ReadGuardedFile opens it and turns away what is not a plain
// file, NoteOthersAccess weighs its owner and DACL against the process's user, and then the bytes
// are read. A failed access lookup does not fail the read; it leaves both flags true.
struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

// This process's user, as its token holds it; empty when unknown.
std::vector<unsigned char> ProcessUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const File held(token);
  DWORD size = 0;
  // Asked without a buffer, this call fails but sets size to the bytes needed; a size still 0
  // means that it gave none.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 ||
      !GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
    return {};
  }
  return user;
}

// Unknown counts as open to everyone.
void NoteOthersAccess(HANDLE file, PrivateFile& read) {
  read.othersMayRead = read.othersMayWrite = true;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return;
  }
  // owner and dacl point into this descriptor, so it must stay allocated until AccessOfOthers has
  // returned.
  const std::unique_ptr<void, LocalFreer> held(descriptor);
  std::vector<unsigned char> user = ProcessUser();
  if (user.empty()) return;
  const OthersAccess access = AccessOfOthers(
      owner, dacl, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
  read.othersMayRead = access.mayRead;
  read.othersMayWrite = access.mayWrite;
}

}  // namespace

vorn::platform::Result<PrivateFile> ReadGuardedFile(
    const vorn::platform::Location& path, std::size_t maxBytes) {
  using vorn::platform::SystemMessage;
  // GENERIC_READ also brings the READ_CONTROL right that GetSecurityInfo needs for the owner and
  // the DACL.
  File file = vorn::platform::OpenNotFollowing(
      path.Bytes(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!file) {
    const DWORD code = GetLastError();
    // Only ERROR_FILE_NOT_FOUND counts as kMissing; a missing folder, ERROR_PATH_NOT_FOUND, gives
    // kFailed.
    return Failure{
        code == ERROR_FILE_NOT_FOUND ? Failure::kMissing : Failure::kFailed,
        SystemMessage(code)};
  }
  if (const char* refused = vorn::platform::NotPlainFile(file.get())) {
    return Failure{Failure::kFailed, std::string("it ") + refused};
  }
  PrivateFile read;
  NoteOthersAccess(file.get(), read);
  std::optional<std::string> bytes = vorn::platform::ReadUpTo(file, maxBytes);
  if (!bytes) return Failure{Failure::kFailed, SystemMessage(GetLastError())};
  read.bytes = std::move(*bytes);
  return read;
}

}  // namespace key_pkcs11
