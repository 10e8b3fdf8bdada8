// SPDX-License-Identifier: Apache-2.0
// Whether an ELF file holds every byte its loadable segments name: dlopen
// maps them, and a page past the file's end faults (SIGBUS) when touched.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vorn::platform {

// Why the open regular file of `size` bytes cannot be mapped whole; nullopt
// when its segments fit, and for a file that is no ELF object of this
// machine's class (dlopen says why in its own words).
std::optional<std::string> ElfImageFault(int fd, off_t size);

}  // namespace vorn::platform
