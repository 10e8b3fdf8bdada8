// SPDX-License-Identifier: Apache-2.0
// Who besides the owner may read or change a file, by security descriptors
// the system builds from their text, and a NULL DACL, which Wine can keep
// on no file (it keeps a Unix mode) nor make from text.
#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <gtest/gtest.h>
#include <sddl.h>

#include <memory>
#include <string>

#include "dacl_rule.h"

namespace key_pkcs11 {
namespace {

constexpr const char* kUser = "S-1-5-21-11-22-33-1001";
constexpr const char* kOtherUser = "S-1-5-21-11-22-33-1002";

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
using Local = std::unique_ptr<void, LocalFreer>;

struct DaclRow {
  const char* what;
  std::string descriptor;  // "<U>" stands for the process's user
  bool mayRead;
  bool mayWrite;
};

std::string WithUser(std::string text) {
  for (auto at = text.find("<U>"); at != std::string::npos;
       at = text.find("<U>")) {
    text.replace(at, 3, kUser);
  }
  return text;
}

const std::string kOwned = "O:<U>D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;<U>)";

const DaclRow kRows[] = {
    {"owner, SYSTEM and Administrators alone", kOwned, false, false},
    {"no entry at all", "O:<U>D:", false, false},
    {"the owner under OWNER RIGHTS", "O:<U>D:(A;;FA;;;OW)", false, false},
    {"owned by Administrators", "O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)", false, false},
    {"owned by SYSTEM", "O:SYD:(A;;FA;;;SY)", false, false},
    {"Everyone may write", kOwned + "(A;;FW;;;WD)", false, true},
    {"Users may append", kOwned + "(A;;0x4;;;BU)", false, true},
    {"Everyone may read (as Wine shows mode o+r)",
     kOwned + "(A;;0x1200a9;;;WD)", true, false},
    {"Authenticated Users may change the DACL", kOwned + "(A;;WD;;;AU)", true,
     true},
    {"another user has every right", kOwned + "(A;;GA;;;" + kOtherUser + ")",
     true, true},
    {"another user may read only", kOwned + "(A;;GR;;;" + kOtherUser + ")",
     true, false},
    {"another user's file",
     std::string("O:") + kOtherUser + "D:(A;;FA;;;" + kOtherUser + ")", true,
     true},
    {"Everyone's right for files made inside only",
     kOwned + "(A;OICIIO;FA;;;WD)", false, false},
    {"Everyone denied: only allows count", kOwned + "(D;;FA;;;WD)", false,
     false},
    {"Everyone may read attributes and run it only", kOwned + "(A;;FX;;;WD)",
     false, false},
};

class DaclRuleTest : public testing::TestWithParam<DaclRow> {};

TEST_P(DaclRuleTest, OthersAccessIsTheDescriptors) {
  const DaclRow& row = GetParam();
  PSECURITY_DESCRIPTOR raw = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(
      WithUser(row.descriptor).c_str(), SDDL_REVISION_1, &raw, nullptr))
      << row.what << ": " << GetLastError();
  const Local descriptor(raw);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(raw, &owner, &defaulted));
  BOOL present = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted));
  ASSERT_TRUE(present) << row.what;
  PSID user = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidA(kUser, &user));
  const Local userHeld(user);

  const OthersAccess access = AccessOfOthers(owner, dacl, user);
  EXPECT_EQ(access.mayRead, row.mayRead) << row.what;
  EXPECT_EQ(access.mayWrite, row.mayWrite) << row.what;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, DaclRuleTest, testing::ValuesIn(kRows));

TEST(DaclRule, ANullDaclOrNoOwnerIsEveryonesFile) {
  PSID user = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidA(kUser, &user));
  const Local userHeld(user);
  ACL empty{};
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  ASSERT_FALSE(AccessOfOthers(user, &empty, user).mayWrite) << "the fixture";

  const OthersAccess nullDacl = AccessOfOthers(user, nullptr, user);
  EXPECT_TRUE(nullDacl.mayRead && nullDacl.mayWrite);
  const OthersAccess noOwner = AccessOfOthers(nullptr, &empty, user);
  EXPECT_TRUE(noOwner.mayRead && noOwner.mayWrite);
}

}  // namespace
}  // namespace key_pkcs11
