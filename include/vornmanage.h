// SPDX-License-Identifier: Apache-2.0
/*
 * VornManage: one set of calls for hardware keys, whatever vendor's key is
 * plugged in. Load VornManage.dll (libVornManage.so on Linux) and call these.
 *
 * ABI. 32-bit Windows (x86 VornManage.dll): cdecl (the caller pops), every
 * argument and result 32 bits wide. 64-bit Windows (x64 VornManage.dll):
 * the one x64 calling convention (__cdecl is ignored there). Linux: the
 * platform's C calling convention. Everywhere the values passed through to
 * drivers (vorn_value) are pointer-sized, so a host may pass pointers through
 * to a driver; int stays 32 bits, and a key's identifier is 32-bit words
 * (vorn_id_word) everywhere. On Linux that word was unsigned long, 64 bits,
 * up to soname libVornManage.so.0; libVornManage.so.1 has 32-bit words.
 * A process loads only the library of its own width.
 * Text is 8-bit, zero-terminated, in the active ANSI code page (Linux: bytes).
 */
#ifndef VORNMANAGE_H
#define VORNMANAGE_H

#include <stdint.h>

#ifdef _WIN32
#define VORN_CALL __cdecl
#else
#define VORN_CALL
#endif

#ifdef VORN_BUILDING_LIBRARY
#ifdef _WIN32
#define VORN_API
#else
#define VORN_API __attribute__((visibility("default")))
#endif
#else
#define VORN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A value handed to the drivers unchanged; the library never interprets it. */
typedef intptr_t vorn_value;

/* One word of a key's identifier, 32 bits on every platform: unsigned long
 * on Windows, as the 32-bit ABI always had it. */
#ifndef VORN_ID_WORD_DEFINED
#define VORN_ID_WORD_DEFINED
#ifdef _WIN32
typedef unsigned long vorn_id_word;
#else
typedef uint32_t vorn_id_word;
#endif
#endif

/* Result codes of the four key requests. Any other value is a driver's own
 * code, passed on unchanged. */
enum {
  VORN_RESULT_OK = 0,
  VORN_RESULT_NO_DRIVER = 256,   /* no driver's operation was called */
  VORN_RESULT_NULL_BUFFER = 257, /* ManagerGetKeyID with a null pbuf */
  VORN_RESULT_BAD_PARAM = 258    /* ManagerReadKey argument out of range */
};

/* The key's identifier into pbuf (through the driver's GetHardKeyID). */
VORN_API int VORN_CALL ManagerGetKeyID(vorn_id_word* pbuf, vorn_value param);
/* Checks the key (CheckHardKey). */
VORN_API int VORN_CALL ManagerCheckKey(vorn_value param);
/* Reads key file fileId (0-6), fileLength bytes (0-1024); served from the
 * cache shared by all processes once read, until ManageReset. */
VORN_API int VORN_CALL ManagerReadKey(unsigned char* fileBuffer, int fileLength,
                                      vorn_value readParam, int fileId);
/* Writes to the key (WriteHardKey). Does not refresh a cached file. */
VORN_API int VORN_CALL ManagerWriteKey(vorn_value a, vorn_value b, vorn_value c,
                                       vorn_value d);
/* The library's proof of authenticity for number; *answerSize is the
 * capacity on entry, bytes written (terminator included) or 0 on return. */
VORN_API void VORN_CALL ManagerSupport(int number, char* answer,
                                       int* answerSize);
/* Marks every cached key file as needing the key again. Returns 1. */
VORN_API int VORN_CALL ManageReset(void);
/* The text of the last failure. errBuffer NULL: *errSize receives the size
 * needed. Otherwise *errSize is the capacity on entry, bytes copied on
 * return; a short buffer cuts the stored text. */
VORN_API void VORN_CALL GetLastErrStr(char* errBuffer, int* errSize);

#ifdef __cplusplus
}
#endif

#endif /* VORNMANAGE_H */
