// SPDX-License-Identifier: Apache-2.0
#include "token_session.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "driver_failure.h"
#include "key_pkcs11.h"
#include "result_names.h"

namespace key_pkcs11 {

namespace {

// Finds a token in the module's slots and works with its objects and keys through one session.
// FindToken picks the slot by serial or label, the TokenSession constructor opens a session on it,
// and the other methods use that handle until the destructor closes it. Most results go through
// Require, which fails on a bad one, while Sign and SetValue hand theirs back for the caller to
// act on. Text and values are copied into locals first, because the PKCS #11 structures take
// pointers to non-const data that must stay valid during the call.
constexpr CK_ULONG kFindBatch = 16;
constexpr int kRestarts = 3;
constexpr std::size_t kSlotRoom = 16;

}  // namespace

// Each listing may scan for tokens (SoftHSM2 reads its folder): one call
// into room for the usual few, a second only when they are more.
std::vector<CK_SLOT_ID> PresentSlots(CK_FUNCTION_LIST& calls) {
  std::vector<CK_SLOT_ID> slots(kSlotRoom);
  // The count goes in as the room in the list and comes out as the number of slots. With
  // CKR_BUFFER_TOO_SMALL it holds the number needed, which sizes the second call.
  CK_ULONG count = Count(slots.size());
  CK_RV result = calls.C_GetSlotList(CK_TRUE, slots.data(), &count);
  if (result == CKR_BUFFER_TOO_SMALL) {
    slots.resize(count);
    result = calls.C_GetSlotList(CK_TRUE, slots.data(), &count);
  }
  Require(result, "C_GetSlotList");
  // Drops the unused room: with 2 tokens present the list shrinks from 16 entries to 2, and with
  // none it becomes empty.
  slots.resize(count);
  return slots;
}

namespace {

std::vector<TokenFound> Matching(CK_FUNCTION_LIST& calls,
                                 const std::string& wanted) {
  std::vector<TokenFound> byLabel;
  for (CK_SLOT_ID slot : PresentSlots(calls)) {
    CK_TOKEN_INFO info{};
    // A token pulled out since the list was made is simply not there.
    if (calls.C_GetTokenInfo(slot, &info) != CKR_OK) continue;
    // PKCS #11 pads these fields with blanks and puts no null at their end, so their fixed sizes
    // go along.
    TokenFound token{slot, Padded(info.serialNumber, sizeof info.serialNumber),
                     Padded(info.label, sizeof info.label)};
    // A serial match ends the search and discards the label matches so far, so a token whose
    // serial is wanted wins over an earlier one with that text as its label.
    if (token.serial == wanted) return {token};
    if (token.label == wanted) byLabel.push_back(token);
  }
  return byLabel;
}

}  // namespace

TokenFound FindToken(ModuleUse& module, const std::string& wanted) {
  std::vector<TokenFound> byLabel = Matching(module.Calls(), wanted);
  // A module that keeps its tokens in files (SoftHSM2) misses a token
  // whose file another process is rewriting just then; a fresh start
  // reads them again.
  for (int attempt = 0; attempt < kRestarts && byLabel.empty(); ++attempt) {
    // The pause doubles with each attempt: 10, 20, then 40 ms, so a missing token costs 70 ms of
    // waiting at most, besides the restarts themselves.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
    if (!module.Restart()) break;
    byLabel = Matching(module.Calls(), wanted);
  }
  if (byLabel.size() == 1) return byLabel[0];
  if (byLabel.empty()) {
    Fail(KEY_PKCS11_NO_TOKEN,
         "no token '" + wanted + "' (CKR_TOKEN_NOT_PRESENT) in " +
             module.Description() +
             ": insert it, or see the tokens there with 'vornkey token list'");
  }
  // Several matches can only share a label here, since Matching returns a serial match alone.
  std::string serials;
  for (const TokenFound& token : byLabel) serials += " " + token.serial;
  Fail(KEY_PKCS11_CONFIG, "the label '" + wanted +
                              "' is on several tokens, serials" + serials +
                              ": name the token by its serial in "
                              "key_pkcs11.conf's 'token' line");
}

TokenSession::TokenSession(const ModuleUse& module, const TokenFound& token,
                           bool writable)
    : calls_(module.Calls()) {
  // PKCS #11 requires CKF_SERIAL_SESSION on every open. CKF_RW_SESSION is needed to create, change
  // or destroy token objects, so SetValue, CreateData, Destroy and GenerateKeyPair need a writable
  // session.
  CK_FLAGS flags = CKF_SERIAL_SESSION | (writable ? CKF_RW_SESSION : 0);
  const CK_RV result =
      calls_.C_OpenSession(token.slot, flags, nullptr, nullptr, &session_);
  // The token may have gone since FindToken saw it, so these results are reported as a missing
  // token and not as a general failure.
  if (result == CKR_TOKEN_NOT_PRESENT || result == CKR_DEVICE_REMOVED ||
      result == CKR_SLOT_ID_INVALID) {
    Fail(KEY_PKCS11_NO_TOKEN, ResultText(result, "C_OpenSession"));
  }
  Require(result, "C_OpenSession");
}

TokenSession::~TokenSession() { calls_.C_CloseSession(session_); }

void TokenSession::Login(const std::string& pin) {
  std::string copy = pin;
  const CK_RV result = calls_.C_Login(
      session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(copy.data()),
      Count(copy.size()));
  // The login state belongs to the application's use of the token, not to one session, so another
  // session in this process may have logged in before.
  if (result == CKR_USER_ALREADY_LOGGED_IN) return;
  if (result != CKR_OK) Fail(KEY_PKCS11_PIN, ResultText(result, "C_Login"));
}

std::vector<CK_OBJECT_HANDLE> TokenSession::Find(CK_OBJECT_CLASS objectClass,
                                                 const std::string& label,
                                                 const char* application) {
  std::string labelCopy = label;
  std::string applicationCopy = application ? application : "";
  CK_ATTRIBUTE match[] = {
      {CKA_CLASS, &objectClass, sizeof objectClass},
      {CKA_LABEL, labelCopy.data(), Count(labelCopy.size())},
      {CKA_APPLICATION, applicationCopy.data(), Count(applicationCopy.size())},
  };
  // The application is the last entry of the template, so a count of 2 leaves it out. A new entry
  // placed after it would break this.
  const CK_ULONG count = application ? 3 : 2;
  Require(calls_.C_FindObjectsInit(session_, match, count),
          "C_FindObjectsInit");
  std::vector<CK_OBJECT_HANDLE> found;
  CK_RV result = CKR_OK;
  while (true) {
    CK_OBJECT_HANDLE batch[kFindBatch];
    CK_ULONG got = 0;
    result = calls_.C_FindObjects(session_, batch, kFindBatch, &got);
    // An empty batch marks the end, not a short one: 20 objects arrive as 16, then 4, then 0.
    if (result != CKR_OK || got == 0) break;
    found.insert(found.end(), batch, batch + got);
  }
  // The search is closed before its result is checked. Left open after a failure, it would make
  // the next C_FindObjectsInit on this session fail with CKR_OPERATION_ACTIVE.
  calls_.C_FindObjectsFinal(session_);
  Require(result, "C_FindObjects");
  return found;
}

CK_RV TokenSession::Sign(CK_OBJECT_HANDLE key, const unsigned char* digest,
                         std::vector<unsigned char>& signature) {
  // CKM_ECDSA signs the digest as given and does no hashing, so the caller must pass 32 bytes that
  // are already a hash.
  CK_MECHANISM mechanism{CKM_ECDSA, nullptr, 0};
  // CKR_OK is 0, so the branch is taken for a failure; the signature is then left as the caller
  // had it.
  if (CK_RV result = calls_.C_SignInit(session_, &mechanism, key)) {
    return result;
  }
  signature.assign(132, 0);  // room for P-521's, whatever the key
  CK_ULONG length = Count(signature.size());
  std::vector<unsigned char> data(digest, digest + 32);
  const CK_RV result = calls_.C_Sign(session_, data.data(), Count(data.size()),
                                     signature.data(), &length);
  // Cuts the buffer to what the token wrote, 64 bytes for a P-256 key, or empties it on failure so
  // that no zeros pass for a signature.
  signature.resize(result == CKR_OK ? length : 0);
  return result;
}

std::vector<unsigned char> TokenSession::Value(CK_OBJECT_HANDLE object) {
  // With a null pValue the first call only reports the length; the second fills a buffer of that
  // size.
  CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
  Require(calls_.C_GetAttributeValue(session_, object, &value, 1),
          "C_GetAttributeValue");
  std::vector<unsigned char> bytes(value.ulValueLen);
  value.pValue = bytes.data();
  Require(calls_.C_GetAttributeValue(session_, object, &value, 1),
          "C_GetAttributeValue");
  // The second call sets the length again, so the result follows what was copied and not what was
  // first announced.
  bytes.resize(value.ulValueLen);
  return bytes;
}

CK_RV TokenSession::SetValue(CK_OBJECT_HANDLE object,
                             const std::vector<unsigned char>& value) {
  std::vector<unsigned char> copy = value;
  CK_ATTRIBUTE attribute{CKA_VALUE, copy.data(), Count(copy.size())};
  // The result goes back unchecked because StoreFile chooses by it between finishing, failing and
  // making a new object.
  return calls_.C_SetAttributeValue(session_, object, &attribute, 1);
}

void TokenSession::CreateData(const std::string& label,
                              const std::vector<unsigned char>& value) {
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  std::string labelCopy = label;
  std::string application = KEY_PKCS11_APPLICATION;
  std::vector<unsigned char> copy = value;
  // CKA_TOKEN makes the object outlast the session, CKA_PRIVATE off lets it be read without a
  // login, and CKA_MODIFIABLE asks the token to let SetValue change it later.
  CK_ATTRIBUTE attributes[] = {
      {CKA_CLASS, &dataClass, sizeof dataClass},
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_PRIVATE, &no, sizeof no},
      {CKA_MODIFIABLE, &yes, sizeof yes},
      {CKA_LABEL, labelCopy.data(), Count(labelCopy.size())},
      {CKA_APPLICATION, application.data(), Count(application.size())},
      {CKA_VALUE, copy.data(), Count(copy.size())},
  };
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  Require(calls_.C_CreateObject(session_, attributes,
                                Count(sizeof attributes / sizeof attributes[0]),
                                &object),
          "C_CreateObject");
}

void TokenSession::Destroy(CK_OBJECT_HANDLE object) {
  Require(calls_.C_DestroyObject(session_, object), "C_DestroyObject");
}

bool TokenSession::PublicPoint(const std::string& label, P256Point& point) {
  const auto keys = Find(CKO_PUBLIC_KEY, label);
  if (keys.empty()) return false;
  // DER OCTET STRING of the point, or the point itself from older modules.
  unsigned char value[80] = {};
  CK_ATTRIBUTE attribute{CKA_EC_POINT, value, sizeof value};
  Require(calls_.C_GetAttributeValue(session_, keys.front(), &attribute, 1),
          "C_GetAttributeValue");
  const unsigned char* at = value;
  // 0x04 is both the OCTET STRING tag and the mark of an uncompressed point, so the length has to
  // decide. 67 bytes starting 04 41 are a two-byte header and the point, as 0x41 is 65; exactly 65
  // bytes are the point itself.
  if (attribute.ulValueLen == point.size() + 2 && value[0] == 0x04 &&
      value[1] == point.size()) {
    at += 2;
  } else if (attribute.ulValueLen != point.size()) {
    Fail(KEY_PKCS11_NO_OBJECT, "public key '" + label +
                                   "' is not a P-256 key: delete it and bind "
                                   "again");
  }
  std::copy(at, at + point.size(), point.begin());
  // The result is also false for a 65-byte value that does not start with the uncompressed mark,
  // and `point` has been overwritten by then.
  return point[0] == 0x04;
}

P256Point TokenSession::GenerateKeyPair(const std::string& label) {
  // prime256v1's OID, as CKA_EC_PARAMS names the curve.
  unsigned char curve[] = {0x06, 0x08, 0x2a, 0x86, 0x48,
                           0xce, 0x3d, 0x03, 0x01, 0x07};
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  std::string name = label;
  CK_ATTRIBUTE publicHalf[] = {
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_VERIFY, &yes, sizeof yes},
      {CKA_EC_PARAMS, curve, sizeof curve},
      {CKA_LABEL, name.data(), Count(name.size())},
      {CKA_ID, name.data(), Count(name.size())},
  };
  // CKA_PRIVATE means that the token wants a login before this half is created or used, so Login
  // comes before this method. The shared CKA_ID ties the two halves together.
  CK_ATTRIBUTE privateHalf[] = {
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_PRIVATE, &yes, sizeof yes},
      {CKA_SENSITIVE, &yes, sizeof yes},
      {CKA_EXTRACTABLE, &no, sizeof no},
      {CKA_SIGN, &yes, sizeof yes},
      {CKA_LABEL, name.data(), Count(name.size())},
      {CKA_ID, name.data(), Count(name.size())},
  };
  CK_MECHANISM mechanism{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  Require(calls_.C_GenerateKeyPair(
              session_, &mechanism, publicHalf,
              Count(sizeof publicHalf / sizeof publicHalf[0]), privateHalf,
              Count(sizeof privateHalf / sizeof privateHalf[0]), &publicKey,
              &privateKey),
          "C_GenerateKeyPair");
  P256Point point{};
  // C_GenerateKeyPair returns only handles, so the point is read back from the token. PublicPoint
  // takes the first key with the label, so the label must be unused before the call.
  if (!PublicPoint(label, point)) {
    Fail(KEY_PKCS11_NO_OBJECT, "the new key pair's public half is missing");
  }
  return point;
}

}  // namespace key_pkcs11
