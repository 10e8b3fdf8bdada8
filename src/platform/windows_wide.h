// SPDX-License-Identifier: Apache-2.0
// Locations are UTF-8 above the platform; the file system takes them wide.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorn::platform {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
// The name in the ANSI code page; nullopt when the code page cannot hold it.
std::optional<std::string> AnsiName(std::wstring_view wide);

}  // namespace vorn::platform
