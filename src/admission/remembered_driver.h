// SPDX-License-Identifier: Apache-2.0
// "tempfile.key" beside a library: the name of the driver that served its
// last request, read and written here alone.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace vorn {

std::string RememberedDriverPathIn(const std::string& directory);

// Its bytes, at most kRememberedNameMax of them, without following a link
// or waiting on a special file; a failure, saying why, when it cannot be
// read.
platform::Result<std::string> ReadRememberedDriver(
    const std::string& directory);

// The bytes a listed name is remembered by: at most kRememberedNameMax.
std::string_view RememberedBytes(std::string_view listedName);

// Writes them in place of the file's; a failure, saying why, when they
// could not be.
[[nodiscard]] platform::Result<> WriteRememberedDriver(
    const std::string& directory, std::string_view listedName);

// The name the file's bytes remember, under the listing's rule too: a
// plain file name the folder's search would list. Any other name is none,
// or it would load a file the search leaves alone ("libhelper.so").
std::string RememberedDriverName(std::string_view bytes);

}  // namespace vorn
