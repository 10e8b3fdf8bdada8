// SPDX-License-Identifier: Apache-2.0
// A trace line is read back by vornkey from files of the field. Any bytes
// given to ParseLine are refused or read without fault; any bytes given to
// the builder as a value come back unchanged from the one line it makes;
// any switch value parses to a sink with a path only for a file.
#include <string>

#include "fuzz_check.h"
#include "core/trace_line.h"
#include "core/trace_switch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)vorn::trace::ParseLine(bytes);

  vorn::trace::LineBuilder builder(1766652770123, 7, 8, "load");
  builder.Add("reason", bytes).Add("after", "x");
  const std::string line = builder.Finish();
  VORN_FUZZ_CHECK(line.find('\n') == line.size() - 1, "more than one line");
  auto parsed = vorn::trace::ParseLine(line.substr(0, line.size() - 1));
  VORN_FUZZ_CHECK(parsed.has_value(), "its own line refused");
  VORN_FUZZ_CHECK(parsed->Field("reason") == bytes, "value changed");
  VORN_FUZZ_CHECK(parsed->Field("after") == "x", "next field lost");

  const vorn::trace::TraceSwitch chosen = vorn::trace::ParseSwitch(bytes);
  VORN_FUZZ_CHECK(
      (chosen.sink == vorn::trace::Sink::kFile) == !chosen.path.empty(),
      "path without a file sink");
  VORN_FUZZ_CHECK(chosen.maxBytes >= vorn::trace::kSmallestMaxBytes,
                  "size limit too small");
  return 0;
}
