// SPDX-License-Identifier: Apache-2.0
// A driver that tests steer: what it does comes from "<its file>.cfg"
// beside it, and it appends each event of its life to the log named there.
// Which exports it has is chosen at build time (VORN_TEST_HAS_*).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "driver_common.h"
#include "vorn_driver.h"

namespace {

using vorn::testdriver::Log;
using vorn::testdriver::Pause;
using vorn::testdriver::Result;
using vorn::testdriver::Setting;

std::string Join(std::initializer_list<long long> values) {
  std::ostringstream out;
  for (long long value : values) out << " " << value;
  return out.str();
}

#ifdef VORN_TEST_HAS_READ
// A letter that moves on every microsecond: two reads of the key seldom
// see the same one.
char ChangingByte() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  return static_cast<char>('A' + micros % 26);
}
#endif

}  // namespace

extern "C" {

#ifdef VORN_TEST_HAS_SUPPORT
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(int challenge,
                                                       char* answer,
                                                       int* answerSize) {
  Log("HardDllSupport" + Join({challenge, *answerSize}));
  std::string mode = Setting("answer", "right");
  if (mode == "none") return 0;
  if (mode == "wrong") {
    std::strcpy(answer, "0123456789abcdef");
    return 0;
  }
  int size = *answerSize;
  // Right in form, wrong in value: as a driver built with other settings.
  if (mode == "othersettings") ++challenge;
  VornAnswerChallenge(challenge, answer, &size);
  if (mode == "extra") answer[std::strlen(answer)] = 'x';
  *answerSize = mode == "size0" ? 0 : mode == "size1" ? 1 : size;
  return 0;
}
#endif

#ifdef VORN_TEST_HAS_GETID
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL GetHardKeyID(vorn_id_word* pbuf,
                                                     vorn_driver_value param) {
  Log("GetHardKeyID" + Join({static_cast<long long>(param)}));
  std::istringstream words(Setting("id"));
  vorn_id_word word = 0;
  for (int i = 0; words >> std::hex >> word; ++i) pbuf[i] = word;
  return Result();
}
#endif

#ifdef VORN_TEST_HAS_CHECK
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value param) {
  Log("CheckHardKey" + Join({static_cast<long long>(param)}));
  return Result();
}
#endif

#ifdef VORN_TEST_HAS_THROWING_CHECK
// A C++ driver whose check lets an exception out, which no export may do.
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value param) {
  Log("CheckHardKey" + Join({static_cast<long long>(param)}));
  throw std::runtime_error("device gone");
}
#endif

#ifdef VORN_TEST_HAS_LOWERCASE_CHECK
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL checkhardkey(vorn_driver_value param) {
  Log("checkhardkey" + Join({static_cast<long long>(param)}));
  return Result();
}
#endif

#ifdef VORN_TEST_HAS_READ
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL ReadHardKey(unsigned char* fileBuffer,
                                                    int fileLength,
                                                    vorn_driver_value readParam,
                                                    int fileId) {
  std::string bytes = Setting("bytes", "key-file");
  if (Setting("fill") == "changing") bytes = std::string(1, ChangingByte());
  Log("ReadHardKey" +
      Join({fileLength, static_cast<long long>(readParam), fileId}));
  for (int i = 0; i < fileLength && !bytes.empty(); ++i) {
    fileBuffer[i] = static_cast<unsigned char>(
        bytes[static_cast<std::size_t>(i) % bytes.size()]);
  }
  // A slow key: what it read is older than the key by the time it returns.
  if (readParam != 0) Pause(std::atoi(Setting("readpause", "0").c_str()));
  return Result();
}
#endif

#ifdef VORN_TEST_HAS_WRITE
VORN_DRIVER_EXPORT int VORN_DRIVER_CALL WriteHardKey(vorn_driver_value a,
                                                     vorn_driver_value b,
                                                     vorn_driver_value c,
                                                     vorn_driver_value d) {
  Log("WriteHardKey" +
      Join({static_cast<long long>(a), static_cast<long long>(b),
            static_cast<long long>(c), static_cast<long long>(d)}));
  return Result();
}
#endif

#ifdef VORN_TEST_HAS_ERRSTR
VORN_DRIVER_EXPORT void VORN_DRIVER_CALL GetLastErrStr(char* errBuffer,
                                                       int* errSize) {
  Log("GetLastErrStr" + Join({*errSize}));
  int fill = std::atoi(Setting("textfill", "0").c_str());
  if (fill > 0) {
    std::memset(errBuffer, 'x', static_cast<std::size_t>(fill));
  } else {
    std::string text = Setting("text");
    std::memcpy(errBuffer, text.c_str(), text.size() + 1);
  }
  std::string size = Setting("textsize");
  if (!size.empty()) *errSize = std::atoi(size.c_str());
}
#endif

}  // extern "C"
