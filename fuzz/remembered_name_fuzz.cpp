// SPDX-License-Identifier: Apache-2.0
// Any contents of "tempfile.key": the remembered name is the bytes up to
// the first zero byte when they are a plain file name, otherwise nothing,
// and it never names a folder step ("\" "/" ":" "." "..").
#include "core/driver_list.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string name = vorn::RememberedNameFromBytes(bytes);
  const std::string prefix(bytes.substr(0, bytes.find('\0')));
  const bool plain = prefix != "." && prefix != ".." &&
                     prefix.find_first_of("\\/:") == std::string::npos;
  VORN_FUZZ_CHECK(name == (plain ? prefix : std::string()),
                  "%zu bytes gave a name of %zu", prefix.size(), name.size());
  VORN_FUZZ_CHECK(name.find_first_of("\\/:") == std::string::npos,
                  "separator in %s", name.c_str());
  VORN_FUZZ_CHECK(name != "." && name != "..", "folder step %s", name.c_str());
  return 0;
}
