// How the library and its drivers recognise one another.
#pragma once

#include <string>

#include "api/error_text.h"
#include "platform/platform.h"

namespace vorn {

inline constexpr std::size_t kAnswerBufferSize = 300;

// The driver's answer must be the expected proof and its terminator. An
// expected proof that does not fit the buffer can never match.
bool AnswerMatches(const char (&answer)[kAnswerBufferSize],
                   const std::string& expected);

// 1 accepts the driver; 0 refuses it with "%s format error".
int VerifyKeyDriver(const platform::LoadedModule& module,
                    const std::string& listedName, ErrorTextBuffer& errors);

// The library's own answer to a host's number.
void AnswerSupport(int number, char* answer, int* answerSize,
                   ErrorTextBuffer& errors);

}  // namespace vorn
