// SPDX-License-Identifier: Apache-2.0
#include "key_file_rules.h"

#include <algorithm>
#include <cstring>

namespace key_files {

namespace {

// Turns bad driver arguments into a code and a sentence naming the call and the value, and copies
// error text within the caller's capacity. A check that finds nothing returns code 0, which lets
// WriteProblem run the checks in turn and stop at the first objection. No state is kept between
// calls.
std::string Number(vorn_driver_value value) {
  return std::to_string(static_cast<long long>(value));
}

}  // namespace

Problem FileIdProblem(vorn_driver_value fileId, const char* call) {
  if (fileId >= 0 && fileId < kFileCount) return {};
  return {kBadFileId, std::string(call) + " fileId " + Number(fileId) +
                          " is out of range (0-6)"};
}

Problem LengthProblem(vorn_driver_value length, const char* call,
                      const char* name) {
  if (length >= 0 && length <= kFileSize) return {};
  return {kBadLength, std::string(call) + " " + name + " " + Number(length) +
                          " is out of range (0-1024)"};
}

Problem PointerProblem(const void* pointer, const char* call,
                       const char* name) {
  if (pointer != nullptr) return {};
  return {kNullPointer, std::string(call) + " " + name + " is NULL"};
}

Problem WriteProblem(vorn_driver_value fileId, vorn_driver_value offset,
                     const void* data, vorn_driver_value length) {
  if (Problem problem = FileIdProblem(fileId, "WriteHardKey"); problem.code) {
    return problem;
  }
  if (offset < 0 || offset > kFileSize) {
    return {kOutsideFile, "WriteHardKey offset " + Number(offset) +
                              " is outside the file (0-1024)"};
  }
  if (Problem problem = LengthProblem(length, "WriteHardKey", "length");
      problem.code) {
    return problem;
  }
  // Both values are already within 0-1024, so the sum is at most 2048 and cannot overflow: offset
  // 1000 takes 24 bytes, and 25 are refused.
  if (offset + length > kFileSize) {
    return {kOutsideFile, "WriteHardKey of " + Number(length) +
                              " bytes at offset " + Number(offset) +
                              " ends past the file's 1024 bytes"};
  }
  // Length 0 is accepted even with null data.
  if (length > 0) return PointerProblem(data, "WriteHardKey", "data");
  return {};
}

void CopyLastError(const char* text, char* errBuffer, int* errSize) {
  if (errSize == nullptr) return;
  const std::size_t length = std::strlen(text);
  if (errBuffer == nullptr) {
    *errSize = static_cast<int>(length + 1);
    return;
  }
  // Must come before the cast below, which would turn a negative capacity into a huge one.
  if (*errSize <= 0) {
    *errSize = 0;
    return;
  }
  // One byte is kept for the terminator: capacity 5 and an 8-character text give 4 characters, the
  // zero and *errSize 5.
  const std::size_t copied =
      std::min(length, static_cast<std::size_t>(*errSize) - 1);
  std::memcpy(errBuffer, text, copied);
  errBuffer[copied] = '\0';
  *errSize = static_cast<int>(copied + 1);
}

}  // namespace key_files
