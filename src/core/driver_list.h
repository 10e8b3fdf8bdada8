// SPDX-License-Identifier: Apache-2.0
// Which drivers a request tries, and in which order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

inline constexpr std::size_t kRememberedNameMax = 200;

// A name the loader can only find in the driver folder itself.
bool IsPlainFileName(std::string_view name);

// The bytes of "tempfile.key" up to the first zero byte.
std::string_view NameBytes(std::string_view bytes);

// The remembered name taken from the bytes of "tempfile.key": up to the
// first zero byte. A name that is not a plain file name could steer the
// loader outside the driver folder, so it counts as no name at all.
std::string RememberedNameFromBytes(std::string_view bytes);

// The platform's own comparison of driver names.
using NamesEqualFunction = bool (*)(const std::string&, const std::string&);

// The folder's matches after the preferred driver, which comes first and
// only once; the rest keep the platform's order.
void AppendSearchHits(std::vector<std::string>& listed,
                      std::vector<std::string> hits,
                      const std::string& remembered,
                      NamesEqualFunction namesEqual);

}  // namespace vorn
