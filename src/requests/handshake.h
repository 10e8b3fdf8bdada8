// SPDX-License-Identifier: Apache-2.0
// How the library and its drivers recognise one another.
#pragma once

#include <string>

#include "admission/module_proof.h"
#include "core/error_text.h"
#include "platform/platform.h"
#include "trace/trace.h"

namespace vorn {

// True accepts the driver; false refuses it with "%s format error".
[[nodiscard]] bool VerifyKeyDriver(const platform::LoadedModule& module,
                                   const std::string& listedName,
                                   ExpectedProofMemo& expected,
                                   ErrorTextBuffer& errors,
                                   trace::Trace& trace);

// The library's own answer to a host's number. It touches only the host's
// buffer and size, so it needs no request lock; false when the answer does
// not fit (the size is then 0), for the caller to say so in the error text.
[[nodiscard]] bool AnswerSupport(int number, char* answer, int* answerSize);

}  // namespace vorn
