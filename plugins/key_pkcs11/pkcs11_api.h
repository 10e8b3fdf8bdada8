// SPDX-License-Identifier: Apache-2.0
// The standard PKCS#11 interface, as p11-kit's header declares it.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstddef>

namespace key_pkcs11 {

// A length as the interface takes it: 32 bits on 64-bit Windows.
inline CK_ULONG Count(std::size_t size) { return static_cast<CK_ULONG>(size); }

}  // namespace key_pkcs11
