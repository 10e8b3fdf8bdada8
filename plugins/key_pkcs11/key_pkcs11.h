// SPDX-License-Identifier: Apache-2.0
/*
 * key_pkcs11: a PKCS#11 token as a key. Its result codes (0 is success).
 * The argument codes are the software key's, for the same faults, so a
 * host handles both keys alike.
 *
 * WriteHardKey(fileId, offset, data, length): as the software key's, into
 * the token's data object of that file.
 */
#ifndef KEY_PKCS11_H
#define KEY_PKCS11_H

enum {
  KEY_PKCS11_BAD_FILE_ID = 1001,  /* fileId not 0-6 */
  KEY_PKCS11_BAD_LENGTH = 1002,   /* a length not 0-1024 */
  KEY_PKCS11_NULL_POINTER = 1003, /* a null buffer or data pointer */
  KEY_PKCS11_OUTSIDE_FILE = 1004, /* a write offset or end past byte 1024 */
  KEY_PKCS11_DAMAGED = 1005,      /* a data object longer than a file */
  KEY_PKCS11_INTERNAL = 1007,     /* out of memory or another inner failure */
  KEY_PKCS11_CONFIG = 1101,       /* key_pkcs11.conf missing, unsafe or wrong */
  KEY_PKCS11_MODULE = 1102,       /* the PKCS#11 module cannot be loaded */
  KEY_PKCS11_NO_TOKEN = 1103,     /* the configured token is not present */
  KEY_PKCS11_TOKEN = 1104,        /* the token refused a call (CKR_...) */
  KEY_PKCS11_NOT_PROVEN = 1105,   /* the token's signature does not verify */
  KEY_PKCS11_NO_OBJECT = 1106,    /* no key pair or data object to use */
  KEY_PKCS11_PIN = 1107           /* a login is needed: no or unsafe PIN file */
};

#define KEY_PKCS11_FILE_COUNT 7
#define KEY_PKCS11_FILE_SIZE 1024
#define KEY_PKCS11_CONFIG_NAME "key_pkcs11.conf"
/* CKA_APPLICATION of the data objects, CKA_LABEL of the key pair. */
#define KEY_PKCS11_APPLICATION "VornManage"

#endif /* KEY_PKCS11_H */
