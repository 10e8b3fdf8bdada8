// SPDX-License-Identifier: Apache-2.0
#include "platform/posix_elf_image.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace vorn::platform {

namespace {

// The header and the program headers of a usual object lie in its first
// page: one read, and a second only for headers placed further on.
constexpr std::size_t kFirstRead = 4096;
// More program headers than any loader takes: a header naming more is
// refused rather than read.
constexpr std::size_t kMaxProgramHeaders = 4096;
constexpr unsigned char kOwnClass =
    __ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32;

bool ReadAt(int fd, void* into, std::size_t count, off_t offset) {
  auto* bytes = static_cast<unsigned char*>(into);
  while (count > 0) {
    ssize_t got = ::pread(fd, bytes, count, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

std::optional<std::string> ElfImageFault(int fd, off_t size) {
  unsigned char first[kFirstRead];
  ssize_t got = 0;
  do {
    got = ::pread(fd, first, sizeof first, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::string("cannot read: ") + std::strerror(errno);
  const auto have = static_cast<std::size_t>(got);
  ElfW(Ehdr) header{};
  if (have < sizeof header || std::memcmp(first, ELFMAG, SELFMAG) != 0 ||
      first[EI_CLASS] != kOwnClass) {
    return std::nullopt;
  }
  std::memcpy(&header, first, sizeof header);
  const std::size_t count = header.e_phnum;
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || count > kMaxProgramHeaders) {
    return std::string("malformed program headers");
  }
  const std::size_t bytes = count * sizeof(ElfW(Phdr));
  if (header.e_phoff > static_cast<std::size_t>(size) ||
      bytes > static_cast<std::size_t>(size) - header.e_phoff) {
    return std::string("program headers past the end of the file");
  }
  std::vector<unsigned char> later;
  const unsigned char* table = first;
  if (header.e_phoff + bytes <= have) {
    table += header.e_phoff;
  } else {
    later.resize(bytes);
    if (!ReadAt(fd, later.data(), bytes, static_cast<off_t>(header.e_phoff))) {
      return std::string("cannot read the program headers");
    }
    table = later.data();
  }
  for (std::size_t i = 0; i < count; ++i) {
    ElfW(Phdr) segment{};
    std::memcpy(&segment, table + i * sizeof segment, sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    if (segment.p_offset > static_cast<std::size_t>(size) ||
        segment.p_filesz > static_cast<std::size_t>(size) - segment.p_offset) {
      return "cut short: a loadable segment ends at byte " +
             std::to_string(segment.p_offset + segment.p_filesz) +
             " of a file of " + std::to_string(size);
    }
  }
  return std::nullopt;
}

}  // namespace vorn::platform
