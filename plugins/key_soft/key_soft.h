// SPDX-License-Identifier: Apache-2.0
/*
 * key_soft: a key kept in a text file, for trying a host without hardware.
 * Its own result codes (0 is success; CheckHardKey returns the check code
 * stored in the state file, whatever it is).
 *
 * WriteHardKey(fileId, offset, data, length): writes `length` bytes from the
 * host's memory at `data` into key file `fileId` (0-6) from byte `offset`.
 */
#ifndef KEY_SOFT_H
#define KEY_SOFT_H

enum {
  KEY_SOFT_BAD_FILE_ID = 1001,   /* fileId not 0-6 */
  KEY_SOFT_BAD_LENGTH = 1002,    /* a length not 0-1024 */
  KEY_SOFT_NULL_POINTER = 1003,  /* a null buffer or data pointer */
  KEY_SOFT_OUTSIDE_FILE = 1004,  /* a write offset or end past byte 1024 */
  KEY_SOFT_STATE_DAMAGED = 1005, /* the state file is corrupt or truncated */
  KEY_SOFT_STATE_IO = 1006,      /* the state file cannot be read or stored */
  KEY_SOFT_INTERNAL = 1007       /* out of memory or another inner failure */
};

#define KEY_SOFT_FILE_COUNT 7
#define KEY_SOFT_FILE_SIZE 1024
#define KEY_SOFT_STATE_NAME "key_soft.state"

#endif /* KEY_SOFT_H */
