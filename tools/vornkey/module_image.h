// SPDX-License-Identifier: Apache-2.0
// What a module file says of itself, read from its bytes alone: its machine
// (PE or ELF header), whether it is a library, which modules it imports
// and which names it exports. Every walk stops at the end of the bytes and
// at fixed bounds, so no file, however made, costs more than those; what a
// bound left unread is named, never taken as read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornkey {

struct BinaryKind {
  enum Format { kUnreadable, kOther, kPe, kElf } format = kUnreadable;
  unsigned machine = 0;  // PE Machine field, or ELF e_machine
  int bits = 0;          // 32 or 64, 0 when not known
};

// The machines the tool names.
constexpr unsigned kPeI386 = 0x14c;
constexpr unsigned kPeX64 = 0x8664;
constexpr unsigned kPeArm = 0x1c4;
constexpr unsigned kPeArm64 = 0xaa64;
constexpr unsigned kElfI386 = 3;
constexpr unsigned kElfArm = 40;
constexpr unsigned kElfX64 = 62;
constexpr unsigned kElfArm64 = 183;

// The most of a module file that is read; a driver's is a small fraction.
constexpr std::size_t kModuleBytesMax = std::size_t{64} << 20;
// A file larger than kModuleBytesMax is read only this far, for its header.
constexpr std::size_t kModuleHeadBytes = std::size_t{64} << 10;
// Entries walked in any one table, bytes of one name, bytes of all names.
constexpr std::uint64_t kTableEntriesMax = 65536;
constexpr std::size_t kNameBytesMax = 4096;
constexpr std::size_t kAllNameBytesMax = std::size_t{1} << 20;

struct ModuleImage {
  BinaryKind kind;
  std::uint64_t fileBytes = 0;  // the whole file's size
  bool read = false;            // the tables could be read
  bool isLibrary = false;       // a DLL, a shared object (not a program)
  std::vector<std::string> imports;
  std::vector<std::string> importedFunctions;  // by name, of every import (PE)
  std::vector<std::string> exports;
  unsigned long long debugBytes = 0;  // debug sections a stripped file lacks
  // What was left unread, each a phrase ("the export names past 65536").
  std::vector<std::string> notChecked;
};

// `bytes` are the file's first bytes, `fileBytes` its whole size.
ModuleImage ReadModuleImage(std::string_view bytes, std::uint64_t fileBytes);

}  // namespace vornkey
