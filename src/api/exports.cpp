// The seven calls hosts make. None lets an exception out.
#include <mutex>

#include "api/error_text.h"
#include "auth/handshake.h"
#include "cache/shared_file_cache.h"
#include "drivers/dispatch.h"
#include "platform/platform.h"
#include "vorn_driver.h"
#include "vornmanage.h"

namespace {

using vorn::AfterSuccess;
using vorn::CallExport;

// One request at a time per process: ErrorText and the driver list are
// shared by all threads. Cache hits do not take it.
vorn::platform::RecursiveLock& RequestLock() {
  static vorn::platform::RecursiveLock lock;
  return lock;
}

template <typename Body>
auto Guarded(int onFailure, Body body) noexcept -> int {
  try {
    std::lock_guard<vorn::platform::RecursiveLock> hold(RequestLock());
    return body();
  } catch (...) {
    return onFailure;
  }
}

int Dispatch(const vorn::DriverOperation& operation,
             AfterSuccess after = AfterSuccess::kNothing) {
  return vorn::DispatchToDrivers(operation, after, vorn::Drivers(),
                                 vorn::ErrorText());
}

const char* ReadKeyArgumentError(const unsigned char* fileBuffer,
                                 int fileLength, int fileId) {
  if (fileId < 0 || fileId >= vorn::kKeyFileCount) {
    return "param of 4 int fileId out of range";
  }
  if (fileLength < 0 || fileLength > vorn::kKeyFileSize) {
    return "param of 2 int fileLength out of range";
  }
  if (fileBuffer == nullptr) {
    return "param of 1 unsigned char * fileBuffer == NULL";
  }
  return nullptr;
}

// Kept out of line so the hit path stays one flag test and one copy.
[[gnu::noinline]] int ReadKeyMiss(unsigned char* fileBuffer, int fileLength,
                                  vorn_value readParam, int fileId,
                                  const char* argumentError) {
  return Guarded(VORN_RESULT_NO_DRIVER, [&] {
    // Another thread may have stored the file while we waited for the lock;
    // storing it again would race with that thread's readers.
    if (!argumentError && vorn::CopyCachedFile(vorn::SharedBlock(), fileId,
                                               fileBuffer, fileLength)) {
      return 0;
    }
    vorn::ClearErrorText(vorn::ErrorText());
    if (argumentError) {
      vorn::AppendErrorText(vorn::ErrorText(), argumentError);
      return int{VORN_RESULT_BAD_PARAM};
    }
    int result = Dispatch(CallExport<VornReadHardKey>(
        "ReadHardKey", fileBuffer, fileLength, readParam, fileId));
    if (result == 0) {
      vorn::StoreCachedFile(vorn::SharedBlock(), fileId, fileBuffer,
                            fileLength);
    }
    return result;
  });
}

}  // namespace

extern "C" {

VORN_API int VORN_CALL ManagerGetKeyID(unsigned long* pbuf, vorn_value param) {
  return Guarded(VORN_RESULT_NO_DRIVER, [&] {
    vorn::ClearErrorText(vorn::ErrorText());
    if (pbuf == nullptr) {
      vorn::AppendErrorText(vorn::ErrorText(),
                            "param of 1 unsigned long * pbuf == NULL");
      return int{VORN_RESULT_NULL_BUFFER};
    }
    return Dispatch(CallExport<VornGetHardKeyID>("GetHardKeyID", pbuf, param),
                    AfterSuccess::kSavePreferred);
  });
}

VORN_API int VORN_CALL ManagerCheckKey(vorn_value param) {
  return Guarded(VORN_RESULT_NO_DRIVER, [&] {
    vorn::ClearErrorText(vorn::ErrorText());
    return Dispatch(CallExport<VornCheckHardKey>("CheckHardKey", param));
  });
}

VORN_API int VORN_CALL ManagerReadKey(unsigned char* fileBuffer, int fileLength,
                                      vorn_value readParam, int fileId) {
  const char* argumentError =
      ReadKeyArgumentError(fileBuffer, fileLength, fileId);
  if (!argumentError && vorn::CopyCachedFile(vorn::SharedBlock(), fileId,
                                             fileBuffer, fileLength)) {
    return 0;
  }
  return ReadKeyMiss(fileBuffer, fileLength, readParam, fileId, argumentError);
}

VORN_API int VORN_CALL ManagerWriteKey(vorn_value a, vorn_value b, vorn_value c,
                                       vorn_value d) {
  return Guarded(VORN_RESULT_NO_DRIVER, [&] {
    vorn::ClearErrorText(vorn::ErrorText());
    return Dispatch(CallExport<VornWriteHardKey>("WriteHardKey", a, b, c, d));
  });
}

VORN_API void VORN_CALL ManagerSupport(int number, char* answer,
                                       int* answerSize) {
  Guarded(0, [&] {
    vorn::AnswerSupport(number, answer, answerSize, vorn::ErrorText());
    return 0;
  });
}

VORN_API int VORN_CALL ManageReset(void) {
  vorn::MarkAllNeedKey(vorn::SharedBlock());
  return 1;
}

VORN_API void VORN_CALL GetLastErrStr(char* errBuffer, int* errSize) {
  Guarded(0, [&] {
    vorn::CopyErrorText(vorn::ErrorText(), errBuffer, errSize);
    return 0;
  });
}

}  // extern "C"
