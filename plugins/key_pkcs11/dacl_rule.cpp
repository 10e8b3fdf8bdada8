// SPDX-License-Identifier: Apache-2.0
#include "dacl_rule.h"

namespace key_pkcs11 {

namespace {

// Rights over the DACL or the owner give any other right.
constexpr ACCESS_MASK kTakesOver = WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
constexpr ACCESS_MASK kWrites =
    FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | kTakesOver;
constexpr ACCESS_MASK kReads = FILE_READ_DATA | GENERIC_READ | kTakesOver;

bool Privileged(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// "OWNER RIGHTS" is the owner under another name.
bool Trusted(PSID sid, PSID owner) {
  return EqualSid(sid, owner) || Privileged(sid) ||
         IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

// The allow entries whose layout holds the SID right after the mask.
bool PlainAllow(BYTE type) {
  return type == ACCESS_ALLOWED_ACE_TYPE ||
         type == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
}

bool OtherAllow(BYTE type) {
  return type == ACCESS_ALLOWED_COMPOUND_ACE_TYPE ||
         type == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
         type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
}

}  // namespace

OthersAccess AccessOfOthers(PSID owner, const ACL* dacl, PSID user) {
  OthersAccess access;
  const bool ownerTrusted = owner != nullptr && IsValidSid(owner) &&
                            (EqualSid(owner, user) || Privileged(owner));
  if (!ownerTrusted || dacl == nullptr) return access;
  access = OthersAccess{false, false};
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), index, &entry)) return OthersAccess{};
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An entry only for what is made inside does not apply to the file.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    if (OtherAllow(header->AceType)) return OthersAccess{};
    if (!PlainAllow(header->AceType)) continue;
    auto* allow = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (Trusted(&allow->SidStart, owner)) continue;
    access.mayRead = access.mayRead || (allow->Mask & kReads) != 0;
    access.mayWrite = access.mayWrite || (allow->Mask & kWrites) != 0;
  }
  return access;
}

}  // namespace key_pkcs11
