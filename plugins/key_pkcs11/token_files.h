// SPDX-License-Identifier: Apache-2.0
// The key's files as the token's data objects: CKO_DATA, application
// "VornManage", labelled "file N", public (read without a login).
#pragma once

#include <cstddef>
#include <vector>

#include "token_session.h"

namespace key_pkcs11 {

// The object's bytes (at most 1024); fails with KEY_PKCS11_NO_OBJECT when
// the file has no object or several, KEY_PKCS11_DAMAGED when it is longer.
std::vector<unsigned char> ReadFileObject(TokenSession& session,
                                          const TokenFound& token, int fileId);

// The soft key's write: `length` bytes at `offset`, zeros before them
// where the file was shorter; the object is made when missing.
void WriteIntoFileObject(TokenSession& session, const TokenFound& token,
                         int fileId, std::size_t offset,
                         const unsigned char* bytes, std::size_t length);

// The whole file replaced by `bytes` (at most 1024).
void ReplaceFileObject(TokenSession& session, const TokenFound& token,
                       int fileId, const std::vector<unsigned char>& bytes);

}  // namespace key_pkcs11
