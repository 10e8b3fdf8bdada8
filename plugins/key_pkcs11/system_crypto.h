// SPDX-License-Identifier: Apache-2.0
// What the driver asks of the system's cryptography: libcrypto on Linux.
#pragma once

#include <cstddef>
#include <vector>

#include "token_config.h"

namespace key_pkcs11 {

// Bytes from the operating system's generator; false when it gave none.
bool SystemRandom(unsigned char* bytes, std::size_t count);

// Whether `signature` (r || s, 64 bytes) is a valid ECDSA signature of the
// 32-byte digest under the P-256 key at `point`.
bool VerifyP256(const P256Point& point, const unsigned char* digest,
                const std::vector<unsigned char>& signature);

}  // namespace key_pkcs11
