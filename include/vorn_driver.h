// SPDX-License-Identifier: Apache-2.0
/*
 * Writing a key driver for VornManage.
 *
 * A driver is a DLL named "key_<anything>.dll" (Linux: "key_<anything>.so")
 * in the folder "vorndll" beside the library. For each request the library
 * loads it, challenges it through HardDllSupport, calls the one operation it
 * needs, asks GetLastErrStr when that fails, and unloads it again: keep
 * whatever must last between requests outside the driver's memory.
 *
 * Export the functions below with exactly these names (C linkage, cdecl on
 * 32-bit Windows, the one calling convention on x64). Build the driver for
 * the library's machine: the 64-bit library loads only 64-bit drivers, the
 * 32-bit one only 32-bit drivers. HardDllSupport is required; export only
 * the operations your key serves; a request whose operation you lack passes
 * you over silently.
 * Operations return 0 for success, anything else is your own error code and
 * is handed to the host unchanged.
 *
 * Linux: build C++ drivers with -fno-gnu-unique, or the loader never unloads
 * them.
 */
#ifndef VORN_DRIVER_H
#define VORN_DRIVER_H

#include <stdint.h>

#ifdef _WIN32
#define VORN_DRIVER_CALL __cdecl
#define VORN_DRIVER_EXPORT __declspec(dllexport)
#else
#define VORN_DRIVER_CALL
#define VORN_DRIVER_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The buffers the library hands a driver, in bytes: the answer to the
 * challenge, and the text of GetLastErrStr. */
enum { VORN_ANSWER_SIZE = 300, VORN_DRIVER_TEXT_SIZE = 1024 };

/* A value the host passed through the library untouched. */
typedef intptr_t vorn_driver_value;

/* One word of a key's identifier, 32 bits on every platform (the same type
 * as vornmanage.h's). */
#ifndef VORN_ID_WORD_DEFINED
#define VORN_ID_WORD_DEFINED
#ifdef _WIN32
typedef unsigned long vorn_id_word;
#else
typedef uint32_t vorn_id_word;
#endif
#endif

/* Answer the library's challenge: call VornAnswerChallenge with the same
 * three arguments. answer holds VORN_ANSWER_SIZE zero bytes, *answerSize
 * VORN_ANSWER_SIZE. */
typedef int(VORN_DRIVER_CALL* VornHardDllSupport)(int challenge, char* answer,
                                                  int* answerSize);
typedef int(VORN_DRIVER_CALL* VornGetHardKeyID)(vorn_id_word* pbuf,
                                                vorn_driver_value param);
typedef int(VORN_DRIVER_CALL* VornCheckHardKey)(vorn_driver_value param);
typedef int(VORN_DRIVER_CALL* VornReadHardKey)(unsigned char* fileBuffer,
                                               int fileLength,
                                               vorn_driver_value readParam,
                                               int fileId);
typedef int(VORN_DRIVER_CALL* VornWriteHardKey)(vorn_driver_value a,
                                                vorn_driver_value b,
                                                vorn_driver_value c,
                                                vorn_driver_value d);
/* Your text for the last failure: a zero-filled buffer of *errSize
 * (VORN_DRIVER_TEXT_SIZE) bytes; end the text with a zero byte. */
typedef void(VORN_DRIVER_CALL* VornDriverGetLastErrStr)(char* errBuffer,
                                                        int* errSize);

/* Writes the right answer for the module that this kit is linked into,
 * computed from its own file path, and sets *answerSize to the bytes written
 * (terminator included). Sets *answerSize to 0 and writes nothing when the
 * answer does not fit. Returns 1 when answered, 0 otherwise. */
int VornAnswerChallenge(int challenge, char* answer, int* answerSize);

#ifdef __cplusplus
}
#endif

#endif /* VORN_DRIVER_H */
