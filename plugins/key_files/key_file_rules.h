// SPDX-License-Identifier: Apache-2.0
// The software key's conventions that other drivers of this tree keep too:
// files 0-6 of 1024 bytes, the write's four values, the checks of the
// arguments with their codes and words, and GetLastErrStr's copy.
#pragma once

#include <string>

#include "vorn_driver.h"

namespace key_files {

inline constexpr int kFileCount = 7;
inline constexpr int kFileSize = 1024;

// Codes of the argument checks (those of key_soft.h).
enum : int {
  kBadFileId = 1001,
  kBadLength = 1002,
  kNullPointer = 1003,
  kOutsideFile = 1004,
};

// What is wrong with an argument, without the driver's "name: " prefix;
// code 0 when nothing is.
struct Problem {
  int code = 0;
  std::string text;
};

Problem FileIdProblem(vorn_driver_value fileId, const char* call);
Problem LengthProblem(vorn_driver_value length, const char* call,
                      const char* name);
Problem PointerProblem(const void* pointer, const char* call, const char* name);
// WriteHardKey(fileId, offset, data, length) as the software key takes it.
Problem WriteProblem(vorn_driver_value fileId, vorn_driver_value offset,
                     const void* data, vorn_driver_value length);

// GetLastErrStr as the library's own: a null buffer asks for the size; a
// short buffer gets the text cut.
void CopyLastError(const char* text, char* errBuffer, int* errSize);

}  // namespace key_files
