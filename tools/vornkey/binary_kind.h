// What machine a module file was built for, read from its header, so a
// refused load can be explained.
#pragma once

#include <string>

namespace vornkey {

struct BinaryKind {
  enum Format { kUnreadable, kOther, kPe, kElf } format = kUnreadable;
  unsigned machine = 0;  // PE Machine field, or ELF e_machine
  int bits = 0;          // 32 or 64, 0 when not known
};

BinaryKind ReadBinaryKind(const std::string& path);
// The machine this program runs as: the one every module it loads must have.
BinaryKind OwnKind();
// "32-bit i386", "64-bit x64", ...
std::string Describe(const BinaryKind& kind);
bool SameMachine(const BinaryKind& a, const BinaryKind& b);

}  // namespace vornkey
