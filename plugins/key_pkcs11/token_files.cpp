// SPDX-License-Identifier: Apache-2.0
#include "token_files.h"

#include <cstring>
#include <string>

#include "driver_failure.h"
#include "key_pkcs11.h"

namespace key_pkcs11 {

namespace {

// Keeps numbered files as data objects on the token, each looked up by a label made from its
// number, so file 3 is 'file 3'. Reads and writes start with the same lookup, which lets through
// no object or one and fails on more. Both kinds of write end in StoreFile, which changes the
// object in place or, where the token refuses that, puts a new one in its stead.
std::string FileLabel(int fileId) { return "file " + std::to_string(fileId); }

// The file's one data object; none or several is a fault to fix.
std::vector<CK_OBJECT_HANDLE> DataObjects(TokenSession& session,
                                          const TokenFound& token, int fileId) {
  auto objects =
      session.Find(CKO_DATA, FileLabel(fileId), KEY_PKCS11_APPLICATION);
  if (objects.size() > 1) {
    Fail(KEY_PKCS11_NO_OBJECT,
         "token " + token.serial + " holds " + std::to_string(objects.size()) +
             " data objects '" + FileLabel(fileId) +
             "' of " KEY_PKCS11_APPLICATION ": delete all but one");
  }
  // An empty list is passed on, not refused: ReadFileObject fails on it, while the writes take it
  // as a file still to be created.
  return objects;
}

std::vector<unsigned char> FileValue(TokenSession& session,
                                     const TokenFound& token,
                                     CK_OBJECT_HANDLE object, int fileId) {
  std::vector<unsigned char> value = session.Value(object);
  // WriteIntoFileObject reads the old value through here too, so an overlong object stops a
  // partial write before anything is stored.
  if (value.size() > KEY_PKCS11_FILE_SIZE) {
    Fail(KEY_PKCS11_DAMAGED,
         "data object '" + FileLabel(fileId) + "' on token " + token.serial +
             " holds " + std::to_string(value.size()) +
             " bytes, more than the file's 1024: write it again with "
             "'vornkey token put'");
  }
  return value;
}

void StoreFile(TokenSession& session, int fileId,
               const std::vector<CK_OBJECT_HANDLE>& old,
               const std::vector<unsigned char>& value) {
  if (!old.empty()) {
    const CK_RV result = session.SetValue(old.front(), value);
    if (result == CKR_OK) return;
    // Only these two results, which say that the value cannot be changed, lead on to a new object.
    // Any other one stops in Require with the old object still in place.
    if (result != CKR_ATTRIBUTE_READ_ONLY && result != CKR_ACTION_PROHIBITED) {
      Require(result, "C_SetAttributeValue");
    }
  }
  // A token that keeps values fixed gets a new object, then loses the
  // old: a failure between leaves the old file readable.
  session.CreateData(FileLabel(fileId), value);
  // This handle was found before CreateData ran, so it names the old object although both now
  // carry the same label.
  if (!old.empty()) session.Destroy(old.front());
}

}  // namespace

std::vector<unsigned char> ReadFileObject(TokenSession& session,
                                          const TokenFound& token, int fileId) {
  const auto objects = DataObjects(session, token, fileId);
  if (objects.empty()) {
    Fail(KEY_PKCS11_NO_OBJECT, "token " + token.serial +
                                   " holds no data object '" +
                                   FileLabel(fileId) +
                                   "' of " KEY_PKCS11_APPLICATION
                                   ": write it with 'vornkey token put " +
                                   std::to_string(fileId) + " FILE'");
  }
  return FileValue(session, token, objects.front(), fileId);
}

void WriteIntoFileObject(TokenSession& session, const TokenFound& token,
                         int fileId, std::size_t offset,
                         const unsigned char* bytes, std::size_t length) {
  const auto objects = DataObjects(session, token, fileId);
  std::vector<unsigned char> value;
  if (!objects.empty()) {
    value = FileValue(session, token, objects.front(), fileId);
  }
  // The value grows but is not cut: 4 bytes at offset 20 turn a 10-byte file into 24 bytes with
  // zeros at 10 to 19, while 4 bytes at offset 2 leave it at 10.
  if (value.size() < offset + length) value.resize(offset + length, 0);
  std::memcpy(value.data() + offset, bytes, length);
  StoreFile(session, fileId, objects, value);
}

void ReplaceFileObject(TokenSession& session, const TokenFound& token,
                       int fileId, const std::vector<unsigned char>& bytes) {
  // The old value is not read here, so an object that FileValue refuses as too long can still be
  // replaced.
  StoreFile(session, fileId, DataObjects(session, token, fileId), bytes);
}

}  // namespace key_pkcs11
