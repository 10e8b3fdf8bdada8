// SPDX-License-Identifier: Apache-2.0
// A key driver in C++: the guide's example key with its file kept in a
// std::string, and every export a C function that lets no exception out.
// Build it as vorndll/key_mine.dll and link the static library
// vorn_cxx_driver_kit, which gives back what the C++ runtime keeps at
// every unload.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "vorn_driver.h"

namespace {

std::string lastError;

std::string KeyFile(int fileId) {
  if (fileId != 0) throw std::out_of_range("no such file on this key");
  return "hello from key_cxx_example";
}

}  // namespace

extern "C" VORN_DRIVER_EXPORT int VORN_DRIVER_CALL
HardDllSupport(int challenge, char* answer, int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}

extern "C" VORN_DRIVER_EXPORT int VORN_DRIVER_CALL
CheckHardKey(vorn_driver_value) {
  return 0;
}

extern "C" VORN_DRIVER_EXPORT int VORN_DRIVER_CALL
ReadHardKey(unsigned char* fileBuffer, int fileLength, vorn_driver_value,
            int fileId) {
  try {
    const std::string file = KeyFile(fileId);
    if (fileLength < 0 || static_cast<std::size_t>(fileLength) > file.size())
      throw std::length_error("length not on this key");
    std::memcpy(fileBuffer, file.data(), static_cast<std::size_t>(fileLength));
    return 0;
  } catch (const std::exception& error) {
    lastError = error.what();
    return 1;
  }
}

extern "C" VORN_DRIVER_EXPORT void VORN_DRIVER_CALL
GetLastErrStr(char* errBuffer, int* errSize) {
  if (*errSize < 1) return;
  const std::size_t length =
      std::min(lastError.size(), static_cast<std::size_t>(*errSize - 1));
  std::memcpy(errBuffer, lastError.data(), length);
  errBuffer[length] = '\0';
}
