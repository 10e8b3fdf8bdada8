// SPDX-License-Identifier: Apache-2.0
#include "file_grant.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// windows.h first: the security headers need its types.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#endif

namespace vorn::test {

#ifdef _WIN32

namespace {

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
using Local = std::unique_ptr<void, LocalFreer>;

std::string OwnSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  unsigned char buffer[256];
  DWORD size = 0;
  const bool got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer,
                                       &size) != FALSE;
  CloseHandle(token);
  char* text = nullptr;
  if (!got || !ConvertSidToStringSidA(
                  reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
    return {};
  }
  const Local held(text);
  return text;
}

const char* OthersEntry(Grant grant) {
  switch (grant) {
    case Grant::kOthersRead:
      return "(A;;FR;;;WD)";
    case Grant::kOthersWrite:
      return "(A;;FW;;;WD)";
    default:
      return "";
  }
}

// The owner's, SYSTEM's and Administrators' entries, then `others`.
Local Descriptor(const char* others) {
  const std::string text =
      "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + OwnSid() + ")" + others;
  PSECURITY_DESCRIPTOR raw = nullptr;
  EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      text.c_str(), SDDL_REVISION_1, &raw, nullptr))
      << text;
  return Local(raw);
}

// Made anew with its descriptor: Wine keeps a DACL as a Unix mode, and
// a DACL set later adds to the mode the file was made with but never
// takes its group's or others' bits away.
void RemakeOwnersAlone(const fs::path& path) {
  const std::string bytes = ReadFile(path);
  fs::remove(path);
  const Local descriptor = Descriptor("");
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0,
                            &attributes, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  const bool wrote =
      ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                  &written, nullptr) != FALSE;
  CloseHandle(file);
  ASSERT_TRUE(wrote && written == bytes.size()) << path;
}

}  // namespace

void SetGrant(const fs::path& path, Grant grant) {
  if (grant == Grant::kOwnerOnly) return RemakeOwnersAlone(path);
  Local descriptor;
  PACL dacl = nullptr;  // kEveryone: none at all
  if (grant != Grant::kEveryone) {
    descriptor = Descriptor(OthersEntry(grant));
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl,
                                          &defaulted));
  }
  std::wstring name = path.wstring();
  ASSERT_EQ(SetNamedSecurityInfoW(
                name.data(), SE_FILE_OBJECT,
                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                nullptr, nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
}

#else

void SetGrant(const fs::path& path, Grant grant) {
  using fs::perms;
  perms mode = perms::owner_read | perms::owner_write;
  if (grant == Grant::kOthersRead) mode |= perms::others_read;
  if (grant == Grant::kOthersWrite) mode |= perms::others_write;
  if (grant == Grant::kEveryone) {
    mode |= perms::group_read | perms::group_write | perms::others_read |
            perms::others_write;
  }
  fs::permissions(path, mode, fs::perm_options::replace);
}

#endif

}  // namespace vorn::test
