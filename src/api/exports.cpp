// SPDX-License-Identifier: Apache-2.0
// The seven calls hosts make. None lets an exception out.
#include <mutex>

#include "admission/driver_folder.h"
#include "core/error_text.h"
#include "platform/platform.h"
#include "platform/shared_block.h"
#include "requests/dispatch.h"
#include "requests/handshake.h"
#include "trace/hooks.h"
#include "vorn_driver.h"
#include "vornmanage.h"

namespace {

using vorn::AfterSuccess;
using vorn::CallExport;

// One request at a time per process: ErrorText and the driver list are
// shared by all threads. Cache hits do not take it. Built while the module
// loads, not on first use: the Windows runtime guards a first use with a
// mutex whose semaphore outlives the module, a handle per host load.
vorn::platform::RecursiveLock requestLock;

// A child forked while another thread is in a request would otherwise
// find the lock held for ever.
const bool lockKeptAcrossFork =
    (vorn::platform::KeepAcrossFork(requestLock), true);

vorn::platform::RecursiveLock& RequestLock() { return requestLock; }

// The failure text, the driver list and the preferred driver of the process,
// empty at load. The text is zeros, which need no guard; the list is at
// namespace scope for the reason the lock is.
vorn::ErrorTextBuffer& ErrorText() {
  static vorn::ErrorTextBuffer text;
  return text;
}

vorn::DriverRegistry processDrivers;

vorn::DriverRegistry& Drivers() { return processDrivers; }

// Read once, as the loader maps the library and builds processTrace: before
// the entry point notes the library's module, so the module is found from
// an address inside it.
vorn::trace::TraceSwitch TraceSwitchAtLoad() noexcept {
  if (!vorn::trace::kHooks) return {};
  static const char self = 0;
  try {
    return vorn::trace::ReadSwitch(
        vorn::ModuleDirectory(vorn::platform::ModuleOfAddress(&self)));
  } catch (...) {
    return {};
  }
}

vorn::trace::Trace processTrace(TraceSwitchAtLoad());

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
  return vorn::DispatchToDrivers(operation, after, Drivers(), ErrorText(),
                                 processTrace);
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

// Kept out of line so the hit path stays one flag test, one copy and one
// look at the flag again.
[[gnu::noinline]] int ReadKeyMiss(unsigned char* fileBuffer, int fileLength,
                                  vorn_value readParam, int fileId,
                                  const char* argumentError) {
  vorn::trace::ExportCall traced(processTrace, "ManagerReadKey",
                                 {{"file", fileId}, {"length", fileLength}});
  return traced.Done(Guarded(VORN_RESULT_NO_DRIVER, [&] {
    // Another thread may have stored the file while we waited for the lock;
    // storing it again would race with that thread's readers.
    if (!argumentError && vorn::CopyCachedFile(vorn::SharedBlock(), fileId,
                                               fileBuffer, fileLength)) {
      traced.ServedFromCache();
      return 0;
    }
    vorn::ClearErrorText(ErrorText());
    if (argumentError) {
      vorn::AppendErrorText(ErrorText(), argumentError);
      return int{VORN_RESULT_BAD_PARAM};
    }
    // Taken before the key is read: a reset from now on keeps what this
    // read gets out of the cache.
    const std::int32_t missedAt = vorn::BeginMiss(vorn::SharedBlock(), fileId);
    int result = Dispatch(CallExport<VornReadHardKey>(
        "ReadHardKey", fileBuffer, fileLength, readParam, fileId));
    if (result == 0) {
      vorn::StoreCachedFile(vorn::SharedBlock(), fileId, missedAt, fileBuffer,
                            fileLength);
    }
    return result;
  }));
}

// An id is the same bytes for every host and driver, whatever its platform.
static_assert(sizeof(vorn_id_word) == 4);

}  // namespace

extern "C" {

VORN_API int VORN_CALL ManagerGetKeyID(vorn_id_word* pbuf, vorn_value param) {
  vorn::trace::ExportCall traced(processTrace, "ManagerGetKeyID",
                                 {{"pbuf-null", !pbuf}});
  return traced.Done(Guarded(VORN_RESULT_NO_DRIVER, [&] {
    vorn::ClearErrorText(ErrorText());
    if (pbuf == nullptr) {
      vorn::AppendErrorText(ErrorText(),
                            "param of 1 unsigned long * pbuf == NULL");
      return int{VORN_RESULT_NULL_BUFFER};
    }
    return Dispatch(CallExport<VornGetHardKeyID>("GetHardKeyID", pbuf, param),
                    AfterSuccess::kSavePreferred);
  }));
}

VORN_API int VORN_CALL ManagerCheckKey(vorn_value param) {
  vorn::trace::ExportCall traced(processTrace, "ManagerCheckKey");
  return traced.Done(Guarded(VORN_RESULT_NO_DRIVER, [&] {
    vorn::ClearErrorText(ErrorText());
    return Dispatch(CallExport<VornCheckHardKey>("CheckHardKey", param));
  }));
}

VORN_API int VORN_CALL ManagerReadKey(unsigned char* fileBuffer, int fileLength,
                                      vorn_value readParam, int fileId) {
  const char* argumentError =
      ReadKeyArgumentError(fileBuffer, fileLength, fileId);
  if (!argumentError && vorn::CopyCachedFile(vorn::SharedBlock(), fileId,
                                             fileBuffer, fileLength)) {
    if (processTrace.On())
      vorn::trace::CacheHit(processTrace, fileId, fileLength);
    return 0;
  }
  return ReadKeyMiss(fileBuffer, fileLength, readParam, fileId, argumentError);
}

VORN_API int VORN_CALL ManagerWriteKey(vorn_value a, vorn_value b, vorn_value c,
                                       vorn_value d) {
  vorn::trace::ExportCall traced(processTrace, "ManagerWriteKey");
  return traced.Done(Guarded(VORN_RESULT_NO_DRIVER, [&] {
    vorn::ClearErrorText(ErrorText());
    return Dispatch(CallExport<VornWriteHardKey>("WriteHardKey", a, b, c, d));
  }));
}

VORN_API void VORN_CALL ManagerSupport(int number, char* answer,
                                       int* answerSize) {
  vorn::trace::ExportCall traced(
      processTrace, "ManagerSupport",
      {{"number", number}, {"size", answerSize ? *answerSize : -1}});
  // The answer is made outside the request lock: only the error text is
  // the process's, and only an answer that does not fit writes it.
  bool fits = true;
  try {
    fits = vorn::AnswerSupport(number, answer, answerSize);
  } catch (...) {
  }
  if (!fits) {
    Guarded(0, [] {
      vorn::AppendErrorText(ErrorText(), "output buffer overflow");
      return 0;
    });
  }
  traced.Done(answerSize ? *answerSize : -1);
}

VORN_API int VORN_CALL ManageReset(void) {
  vorn::trace::ExportCall traced(processTrace, "ManageReset");
  vorn::MarkAllNeedKey(vorn::SharedBlock());
  return traced.Done(1);
}

VORN_API void VORN_CALL GetLastErrStr(char* errBuffer, int* errSize) {
  vorn::trace::ExportCall traced(
      processTrace, "GetLastErrStr",
      {{"buffer-null", !errBuffer},
       {"size", errSize && errBuffer ? *errSize : -1}});
  traced.Done(Guarded(0, [&] {
    vorn::CopyErrorText(ErrorText(), errBuffer, errSize);
    return errSize ? *errSize : -1;
  }));
}

}  // extern "C"
