// SPDX-License-Identifier: Apache-2.0
#include "core/driver_list.h"

#include <utility>

namespace vorn {

bool IsPlainFileName(std::string_view name) {
  return name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string_view::npos;
}

std::string_view NameBytes(std::string_view bytes) {
  // With no zero byte, find gives npos and substr keeps the whole view.
  return bytes.substr(0, bytes.find('\0'));
}

std::string RememberedNameFromBytes(std::string_view bytes) {
  std::string name(NameBytes(bytes));
  // An empty name passes the test and stays empty.
  return IsPlainFileName(name) ? name : std::string();
}

void AppendSearchHits(std::vector<std::string>& listed,
                      std::vector<std::string> hits,
                      const std::string& remembered,
                      NamesEqualFunction namesEqual) {
  for (std::string& hit : hits) {
    if (!namesEqual(hit, remembered)) listed.push_back(std::move(hit));
  }
}

}  // namespace vorn
